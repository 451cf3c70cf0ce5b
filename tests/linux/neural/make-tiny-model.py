#!/usr/bin/python3
"""Writes a tiny streaming LSTM transducer with random weights, in the layout and with the metadata
the sherpa-onnx runtime reads for that family, and its tokens file.

It recognises nothing: on frames where some log-mel band is loud (sound) it emits a word, on quiet
frames nothing, so loading, streaming, partial results and the final result can be shown without a
real model. Usage: make-tiny-model.py FOLDER
"""
import sys
from pathlib import Path

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FEATURES = 80
DIM = 4          # joiner_dim, d_model and rnn_hidden_size alike
LAYERS = 1
CHUNK = 16       # feature frames per encoder call
CONTEXT = 2
TOKENS = ["<blk>", "<sos/eos>", "<unk>", "▁HELLO", "▁WORLD"]

rng = np.random.default_rng(7)


def save(graph, path, metadata):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    for key, value in metadata.items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, str(value)
    onnx.checker.check_model(model)
    onnx.save(model, str(path))


def encoder(path):
    # encoder_out[..., 0] is the frame's loudest log-mel band; the others a small random projection.
    first = np.zeros((1, DIM), dtype=np.float32)
    first[0, 0] = 1.0
    projection = (rng.standard_normal((FEATURES, DIM)) * 0.001).astype(np.float32)
    projection[:, 0] = 0
    nodes = [
        helper.make_node("ReduceMax", ["x"], ["loudest"], axes=[2], keepdims=1),
        helper.make_node("MatMul", ["loudest", "first"], ["energy"]),
        helper.make_node("MatMul", ["x", "proj_w"], ["noise"]),
        helper.make_node("Add", ["energy", "noise"], ["encoder_out"]),
        helper.make_node("Identity", ["h"], ["next_h"]),
        helper.make_node("Identity", ["c"], ["next_c"]),
    ]
    graph = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", CHUNK, FEATURES]),
         helper.make_tensor_value_info("h", TensorProto.FLOAT, [LAYERS, "N", DIM]),
         helper.make_tensor_value_info("c", TensorProto.FLOAT, [LAYERS, "N", DIM])],
        [helper.make_tensor_value_info("encoder_out", TensorProto.FLOAT, ["N", CHUNK, DIM]),
         helper.make_tensor_value_info("next_h", TensorProto.FLOAT, [LAYERS, "N", DIM]),
         helper.make_tensor_value_info("next_c", TensorProto.FLOAT, [LAYERS, "N", DIM])],
        [numpy_helper.from_array(first, "first"), numpy_helper.from_array(projection, "proj_w")])
    save(graph, path, {"model_type": "lstm", "num_encoder_layers": LAYERS, "T": CHUNK,
                       "decode_chunk_len": CHUNK, "rnn_hidden_size": DIM, "d_model": DIM})


def decoder(path):
    embedding = (rng.standard_normal((len(TOKENS), DIM)) * 0.01).astype(np.float32)
    nodes = [
        helper.make_node("Gather", ["embedding", "y"], ["embedded"], axis=0),
        helper.make_node("ReduceMean", ["embedded"], ["decoder_out"], axes=[1], keepdims=0),
    ]
    graph = helper.make_graph(
        nodes, "decoder",
        [helper.make_tensor_value_info("y", TensorProto.INT64, ["N", CONTEXT])],
        [helper.make_tensor_value_info("decoder_out", TensorProto.FLOAT, ["N", DIM])],
        [numpy_helper.from_array(embedding, "embedding")])
    save(graph, path, {"vocab_size": len(TOKENS), "context_size": CONTEXT})


def joiner(path):
    # Blank scores 0; "HELLO" scores the energy above 2, so it wins on sound and loses on quiet.
    weights = (rng.standard_normal((DIM, len(TOKENS))) * 0.01).astype(np.float32)
    weights[0, :] = 0
    weights[0, 3] = 1.0
    bias = np.full((len(TOKENS),), -100.0, dtype=np.float32)
    bias[0], bias[3] = 0.0, -2.0
    nodes = [
        helper.make_node("Add", ["encoder_out", "decoder_out"], ["sum"]),
        helper.make_node("MatMul", ["sum", "joiner_w"], ["product"]),
        helper.make_node("Add", ["product", "joiner_b"], ["logit"]),
    ]
    graph = helper.make_graph(
        nodes, "joiner",
        [helper.make_tensor_value_info("encoder_out", TensorProto.FLOAT, ["N", DIM]),
         helper.make_tensor_value_info("decoder_out", TensorProto.FLOAT, ["N", DIM])],
        [helper.make_tensor_value_info("logit", TensorProto.FLOAT, ["N", len(TOKENS)])],
        [numpy_helper.from_array(weights, "joiner_w"), numpy_helper.from_array(bias, "joiner_b")])
    save(graph, path, {"joiner_dim": DIM})


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    encoder(folder / "encoder.onnx")
    decoder(folder / "decoder.onnx")
    joiner(folder / "joiner.onnx")
    (folder / "tokens.txt").write_text("".join(f"{token} {index}\n" for index, token in enumerate(TOKENS)), encoding="utf-8")


if __name__ == "__main__":
    main()
