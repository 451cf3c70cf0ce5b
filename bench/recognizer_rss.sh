#!/usr/bin/env bash
# The desktop application's resident memory once it is ready, with each recogniser chosen: the
# built-in one, the transcription server, and a speech model (the tiny generated one; a real model
# adds its own size). Each run has a private X server, session bus and user folders.
# Usage: bench/recognizer_rss.sh [PARLUNE_BINARY]
set -euo pipefail
cd "$(dirname "$0")/.."
binary="$(realpath "${1:-build/dev/src/parlune}")"
work="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

/usr/bin/python3 tests/linux/neural/make-tiny-model.py "$work/tiny" >/dev/null
cat >"$work/catalogue.json" <<JSON
{"baseURL": "https://models.invalid/", "models": [
  {"name": "tiny-neural", "title": "Tiny", "family": "streaming-transducer", "archive": "tiny.tar.bz2",
   "licence": "Apache-2.0", "files": {"tokens": "tokens.txt", "encoder": "encoder.onnx",
                                      "decoder": "decoder.onnx", "joiner": "joiner.onnx"}}]}
JSON

# Waits (at most 60 s) for a line starting with $2 in the file $1.
wait_line() {
    for _ in $(seq 600); do grep -q "^$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}

measure() {
    local choice="$1" home="$work/home-$1" display=":$((90 + RANDOM % 400))"
    mkdir -p "$home/config/parlune" "$home/data/parlune/models" "$home/state" "$home/runtime"
    chmod 700 "$home/runtime"
    cp -r "$work/tiny" "$home/data/parlune/models/tiny-neural"
    printf '{"hasCompletedOnboarding": true, "selectedRecognizer": "%s", "selectedSpeechModel": "tiny-neural"}\n' "$choice" \
        >"$home/config/parlune/settings.json"
    printf '{"modelCatalogURL": "%s", "transcriptionBaseURL": "http://127.0.0.1:9"}\n' "$work/catalogue.json" \
        >"$home/config/parlune/deployment.json"
    Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb=$!
    sleep 1
    env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache" \
        XDG_RUNTIME_DIR="$home/runtime" DISPLAY="$display" QT_QPA_PLATFORM=xcb PARLUNE_REPORT_SPEECH_READY=1 \
        dbus-run-session -- "$binary" >"$home/log" 2>&1 &
    local session=$!
    local ready=0
    wait_line "$home/log" "speech " && ready=1
    if [ "$choice" = model ]; then wait_line "$home/log" "Speech model loaded" || ready=0; fi
    sleep 3  # start-up drawing and the first frames settle
    local app rss loaded
    app="$(pgrep -P "$session" -f "$binary" || true)"
    [ -z "$app" ] && app="$(pgrep -f "^$binary\$" | head -1 || true)"
    rss="$(awk '/^VmRSS:/ {printf "%.0f MB", $2 / 1024}' "/proc/$app/status" 2>/dev/null || echo "?")"
    loaded="$(grep -o 'Speech model loaded.* ms' "$home/log" || true)"
    printf '%-7s ready=%s VmRSS %s %s\n' "$choice" "$ready" "$rss" "$loaded"
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    wait "$session" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
}

for choice in ${CHOICES:-device server model}; do measure "$choice"; done
