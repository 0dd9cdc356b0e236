#!/usr/bin/env bash
# Builds everything and runs the main job: packs examples/sample into a
# self-extracting file and shows its configuration block.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh

out=out/demo
rm -rf "$out"
mkdir -p "$out"
pack=build/native/tools/pack/vornsfx-pack

"$pack" --stub build/win32/vornsfx.exe -o "$out/sample-setup.exe" \
  --title "Vorn SFX サンプル" --dest 'Vorn\Sample' --program-files \
  --link-target 'readme.txt' --start-menu checked --desktop offered --send-to off \
  --launch 'readme.txt' --shortcut-name 'Vorn サンプル' \
  --from-dir examples/sample
echo "Wrote $out/sample-setup.exe:"
"$pack" --show "$out/sample-setup.exe"
