# A flite sentence with silence around it, the generator of the tiny neural model, and where sox and
# the Debian Python (with python3-onnx) are.
parlune_speak_samples(neural_fixtures ${CMAKE_CURRENT_BINARY_DIR}/neural-fixtures
  "sentence|Please send the quarterly report to the whole team before Friday.")
add_dependencies(linux_neural neural_fixtures)
# One recognition run, shared with the PocketSphinx tests.
target_sources(linux_neural PRIVATE ${PROJECT_SOURCE_DIR}/tests/linux/speech/RecognitionRun.cpp)
target_compile_definitions(linux_neural PRIVATE
  PARLUNE_NEURAL_FIXTURES="${CMAKE_CURRENT_BINARY_DIR}/neural-fixtures"
  PARLUNE_TINY_MODEL_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/make-tiny-model.py"
  PARLUNE_SOX="/usr/bin/sox"
  PARLUNE_DEBIAN_PYTHON="/usr/bin/python3")
