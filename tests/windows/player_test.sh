#!/usr/bin/env bash
# The Windows player under wine64, beside the Linux player of the same tree: it imports only DLLs that
# come with Windows; with Burning's Video its captured frames (walking by an events file, turning by
# the mouse) are byte for byte the Linux player's, as a document file and published by vlkd-publish
# into one .exe, also from a folder with non-ASCII letters in its name; vlkd-dump reads the published
# .exe; the capture's sound works without a device and a run without one plays silently; bad input
# gets a clear message and an exit code, never a crash; sq.exe prints what the Linux sq prints.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_lib.sh"
win=${OSTRILO_WINDOWS_BIN:?}
lin=${OSTRILO_LINUX_BIN:-}
if [ -z "$lin" ] || [ ! -x "$lin/vlkd-build" ]; then
  echo "no Linux build to compare with (OSTRILO_LINUX_BIN)"
  exit 77
fi
begin_test --keep-going
wine_prepare || { echo "no wine prefix"; exit 1; }
cd "$work"
exe=$win/ostrilo-player.exe

# Imports: the DLLs every Windows 10 and 11 has; nothing of mingw's or of the libraries.
allowed="ADVAPI32.dll GDI32.dll KERNEL32.dll msvcrt.dll ole32.dll OPENGL32.dll SHELL32.dll USER32.dll WINMM.dll"
for program in "$exe" "$win/sq.exe"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$program" | awk '/DLL Name:/ {print $3}')
  [ -n "$imports" ] || fail "$(basename "$program"): no imports listed"
  for dll in $imports; do
    case " $allowed " in *" $dll "*) ;; *) fail "$(basename "$program") imports $dll" ;; esac
  done
done
ok

cp "$OSTRILO_SOURCE_DIR"/tests/tools/data/{cube.obj,cube.mtl,red.png} .
cat >walk.json <<'JSON'
{
  "settings": {"title": "Walk"},
  "scenes": [
    {"kind": 0, "header": {"name": "Yard", "background": "#FF1E6E78"},
     "defaultCamera": {"position": [0, 1, -30], "target": [0, 1, 0]},
     "sceneGraph": {"root": {"payload": {"red": 1, "green": 1, "blue": 1, "alpha": 1}, "children": [
       {"type": "vmsh", "id": 1, "name": "crate", "position": [0, 1, 0], "scale": [4, 4, 4],
        "payload": {"mesh": {"mesh": {"file": "cube.obj",
          "buffers": [{"material": {"lighting": false, "layer0": {"texture": "red.png"}}}]}}}}
     ]}}}
  ]
}
JSON
"$lin/vlkd-build" walk.json walk.vlkd >/dev/null || fail "vlkd-build"
"$lin/vlkd-publish" --no-pack --driver 2 --width 320 --height 240 walk.vlkd walk || fail "publishing for Linux"
"$lin/vlkd-publish" --player "$exe" --driver 2 --width 320 --height 240 walk.vlkd walk.exe ||
  fail "publishing for Windows"
printf '3 key down Up\n4 key up Up\n6 mouse move 200 120\n' >walk.events

# One display for every program of the wine prefix (they share its wineserver, whose desktop would
# lose its display with a test's own): the one scripts/test runs the Windows tests in, if there is one.
[ -n "${DISPLAY:-}" ] || start_xvfb
same_frames() { # folder folder: every frame of the first is in the second, pixel for pixel
  local n=0 f
  for f in "$1"/frame-*.png; do
    same_picture "$f" "$2/$(basename "$f")" || return 1
    n=$((n + 1))
  done
  [ "$n" -gt 0 ]
}
capture ./walk -frames:8 -capture:linux -events:walk.events >/dev/null 2>&1 || fail "Linux player: exit $?"
start=$(date +%s%N)
wine_run ./walk.exe -frames:8 -capture:published -events:walk.events >/dev/null 2>wine.err ||
  fail "published .exe: exit $? ($(cat wine.err))"
echo "8 frames of the published .exe under wine: $((($(date +%s%N) - start) / 1000000)) ms"
same_frames linux published || fail "the published .exe's frames differ from the Linux player's"
# The crate grew as the camera walked, and the mouse turned the view: the frames show input.
cmp -s linux/frame-00002.png linux/frame-00005.png && fail "walking changed nothing"
cmp -s linux/frame-00005.png linux/frame-00007.png && fail "the mouse move changed nothing"
ok

# A document file plays in the window its settings ask for (640 x 480 here).
capture "$lin/ostrilo-player" -frames:8 -capture:linux-document -events:walk.events walk.vlkd >/dev/null 2>&1 ||
  fail "Linux player with the document file: exit $?"
wine_run "$exe" -frames:8 -capture:document -events:walk.events walk.vlkd >/dev/null 2>&1 ||
  fail "document file: exit $?"
same_frames linux-document document || fail "the frames of the document file differ from the Linux player's"
ok

folder="Präsentation für Åsa"
mkdir "$folder"
cp walk.exe walk.events "$folder/"
(cd "$folder" && wine_run ./walk.exe -frames:4 -capture-last:last.png -events:walk.events >/dev/null 2>&1) ||
  fail "from a folder named $folder: exit $?"
same_picture "$folder/last.png" linux/frame-00003.png || fail "the frame played from $folder differs"
# A document named on the command line with such letters (a wide command line, UTF-16 paths).
cp walk.vlkd "$folder/Spaziergang über Ödland.vlkd"
wine_run "$exe" -frames:4 -capture-last:named.png -events:walk.events "$folder/Spaziergang über Ödland.vlkd" \
  >/dev/null 2>&1 || fail "a document named with non-ASCII letters: exit $?"
same_picture named.png linux-document/frame-00003.png || fail "the frame of the document named with non-ASCII letters differs"
ok

# Every other file the player opens by a name the user or the document gave, named with such letters:
# the -script: file, which enters a folder by its name and draws an image named by its path there; the
# -events: file; the -capture: folder and the -capture-sound: file. Both players, the same frames.
art="$folder/Bilder für Öl"
mkdir "$art"
convert -size 8x8 xc:'#00C000' "$art/grün ß.png"
cat >"$folder/Skript ä.nut" <<'NUT'
function frame()
{
    zqbDrawTextureRectangle("grün ß.png", 10, 10, 60, 50);
}
zqbSetWorkingDirectory("Präsentation für Åsa/Bilder für Öl");
zqbRegisterOnFrameEvent("frame");
NUT
cp walk.events "$folder/Ereignisse ö.events"
named_files() { # player capture-folder sound-file: plays walk with the files named above
  "$@" -frames:8 -step:40 -script:"$folder/Skript ä.nut" -events:"$folder/Ereignisse ö.events"
}
# The outputs by absolute paths, since the script moves the working directory (Z: is wine's /).
named_files capture ./walk -capture:"$PWD/$folder/Bilder Linux" -capture-sound:"$PWD/$folder/Ton ü Linux.wav" \
  >/dev/null 2>linux-named.err || fail "Linux player with files named with non-ASCII letters: exit $? ($(cat linux-named.err))"
named_files wine_run ./walk.exe -capture:"Z:$PWD/$folder/Bilder Windows" -capture-sound:"Z:$PWD/$folder/Ton ü Windows.wav" \
  >/dev/null 2>windows-named.err || fail "files named with non-ASCII letters: exit $? ($(cat windows-named.err))"
[ ! -s windows-named.err ] || fail "files named with non-ASCII letters: $(cat windows-named.err)"
same_frames "$folder/Bilder Linux" "$folder/Bilder Windows" ||
  fail "the frames played with files named with non-ASCII letters differ from the Linux player's"
[ "$(png_pixel "$folder/Bilder Windows/frame-00001.png" 30 25)" = 0,192,0 ] ||
  fail "the script did not draw the image of its folder: $(png_pixel "$folder/Bilder Windows/frame-00001.png" 30 25)"
cmp -s "$folder/Bilder Windows/frame-00002.png" "$folder/Bilder Windows/frame-00005.png" &&
  fail "the events file named with non-ASCII letters changed nothing"
[ "$(stat -c %s "$folder/Ton ü Windows.wav")" = $((44 + 8 * 40 * 48 * 4)) ] ||
  fail "the sound file named with non-ASCII letters holds $(stat -c %s "$folder/Ton ü Windows.wav" 2>&1) bytes"
ok

# Every driver's capture reads the frame it drew: Direct3D 9 (wined3d here) and OpenGL show the red crate
# on the teal background; the software renderer gives the Linux player's bytes, as Burning's Video does.
for driver in 4 5 1; do
  "$lin/vlkd-publish" --player "$exe" --driver "$driver" --width 320 --height 240 walk.vlkd "driver$driver.exe"
  wine_run "./driver$driver.exe" -frames:3 -capture:"driver$driver" >/dev/null 2>&1 || fail "driver $driver: exit $?"
done
"$lin/vlkd-publish" --no-pack --driver 1 --width 320 --height 240 walk.vlkd software
capture ./software -frames:3 -capture:linux-software >/dev/null 2>&1 || fail "Linux software renderer: exit $?"
same_frames linux-software driver1 || fail "the software renderer's frames differ from the Linux player's"
for driver in 4 5; do
  [ -e "driver$driver/frame-00002.png" ] || { fail "driver $driver: no frame"; continue; }
  middle=$(png_pixel "driver$driver/frame-00002.png" 160 120) corner=$(png_pixel "driver$driver/frame-00002.png" 5 5)
  [ "$corner" = "30,110,120" ] || fail "driver $driver: background $corner"
  read -r r g b <<<"${middle//,/ }"
  [ "$r" -gt 100 ] && [ "$r" -gt $((g + 40)) ] && [ "$r" -gt $((b + 40)) ] || fail "driver $driver: the crate is $middle"
done
ok

# vlkd-dump reads the published Windows program as it reads the document.
"$lin/vlkd-dump" walk.exe >from-exe.json 2>dump.err || fail "vlkd-dump walk.exe: $(cat dump.err)"
"$lin/vlkd-dump" walk.vlkd >from-vlkd.json
cmp -s from-exe.json from-vlkd.json || fail "vlkd-dump of the .exe differs from the document's"
# The short form finds the Windows player beside the tool.
mkdir tools
cp "$lin/vlkd-publish" "$exe" tools/
tools/vlkd-publish --windows --driver 2 --width 320 --height 240 walk.vlkd short.exe || fail "--windows"
cmp -s short.exe walk.exe || fail "--windows published another program than --player ostrilo-player.exe"
set +e
"$lin/vlkd-publish" --pack --player "$exe" walk.vlkd packed.exe 2>pack.err
rc=$?
set -e
[ "$rc" = 2 ] && grep -q "Windows program" pack.err || fail "--pack of a Windows player: exit $rc, $(cat pack.err)"
ok

# Bad input. Each case: name, expected exit code, text expected on stderr, then the arguments.
head -c 150 walk.vlkd >cut.vlkd
printf 'not a presentation' >junk.vlkd
while IFS='|' read -r name code text args; do
  set +e
  # shellcheck disable=SC2086
  wine_run "$exe" -frames:2 -capture-last:bad.png $args >/dev/null 2>bad.err
  rc=$?
  set -e
  [ "$rc" = "$code" ] || fail "$name: exit code $rc, not $code ($(cat bad.err))"
  grep -q -- "$text" bad.err || fail "$name: stderr lacks '$text': $(cat bad.err)"
  [ "$(wc -l <bad.err)" -le 2 ] || fail "$name: more than a line or two on stderr: $(cat bad.err)"
done <<'EOF'
missing document|1|missing.vlkd: |missing.vlkd
not a document|1|junk.vlkd: not a presentation document|junk.vlkd
a folder|1|it is a folder|tools
damaged document|0|the file is cut short|cut.vlkd
no document attached|0|no presentation document is attached|
bad option value|2|-frames: takes|-frames:x
EOF
ok

# Overlay text is drawn by GDI into a glyph sheet in the temporary folder; without a usable temporary
# folder the text goes without its font, and the player plays on.
cat >text.json <<'JSON'
{
  "settings": {"title": "Text", "window": {"width": 320, "height": 240, "driverType": 2}},
  "scenes": [{"kind": 0, "header": {"name": "Hud", "background": "#FF0000FF"},
    "sceneGraph": {"root": {"children": [
      {"type": "vcam", "name": "still camera", "payload": {"active": true}},
      {"type": "v2do", "name": "text", "payload": {"pixelMode": true,
        "rectangle": {"x": 20, "y": 185, "width": 200, "height": 25}, "backgroundColor": "#FF000000",
        "drawText": true, "text": "Score", "font": "#fnt_24;Default;Arial;Normal;Bold;False"}}
    ]}}}]
}
JSON
"$lin/vlkd-build" text.json text.vlkd >/dev/null || fail "vlkd-build text.json"
"$lin/vlkd-publish" --player "$exe" text.vlkd text.exe
wine_run ./text.exe -frames:2 -capture-last:text.png >/dev/null 2>&1 || fail "text: exit $?"
colours=$(convert text.png -crop 200x25+20+185 -format %k info:)
[ "$colours" -gt 4 ] || fail "the text shows $colours colours: not drawn"
[ -e "$WINEPREFIX/drive_c/users/$(whoami)/Temp/ostrilo-player/ostrilo_Arial_24_t_f.bmp" ] ||
  fail "no glyph sheet in the temporary folder's ostrilo-player"
# Windows takes TEMP from the process's environment, which cmd sets for it.
wine_run cmd /c "set TMP=C:\\missing&& set TEMP=C:\\missing&& text.exe -frames:2 -capture-last:notemp.png" \
  >/dev/null 2>&1 || fail "without a temporary folder: exit $?"
[ "$(convert notemp.png -crop 200x25+20+185 -format %k info:)" -le 2 ] || fail "text drawn without a temporary folder"
# A temporary folder named with non-ASCII letters (a user's name, say) holds the glyph sheet as well.
temp="$WINEPREFIX/drive_c/Temporär Åsa"
mkdir -p "$temp"
wine_run cmd /c "set TMP=C:\\Temporär Åsa&& set TEMP=C:\\Temporär Åsa&& text.exe -frames:2 -capture-last:named-temp.png" \
  >/dev/null 2>&1 || fail "with a temporary folder named with non-ASCII letters: exit $?"
same_picture named-temp.png text.png || fail "the text differs with a temporary folder named with non-ASCII letters"
[ -e "$temp/ostrilo-player/ostrilo_Arial_24_t_f.bmp" ] || fail "no glyph sheet in $temp: $(ls -R "$temp")"
# The sheet is written beside its name and renamed over it: nothing half-written stays behind.
wine_run cmd /c "set TMP=C:\\Temporär Åsa&& set TEMP=C:\\Temporär Åsa&& text.exe -frames:2" >/dev/null 2>&1 ||
  fail "a second run with that temporary folder: exit $?"
[ -z "$(ls "$temp/ostrilo-player" | grep -v '\.bmp$')" ] || fail "left in the temporary folder: $(ls "$temp/ostrilo-player")"
ok

# No audio device here: the player plays on silently. The capture's sound needs none, and the same
# run gives the same samples.
wine_run ./walk.exe -frames:3 >/dev/null 2>nosound.err || fail "without an audio device: exit $? ($(cat nosound.err))"
sox -n -r 22050 -b 16 -c 1 tone.wav synth 0.5 sine 440 vol 0.5
cat >sound.json <<'JSON'
{
  "settings": {"title": "Sound", "window": {"width": 160, "height": 120, "driverType": 2}},
  "embeddedFiles": [{"kind": "sound", "name": "embedded/tone.wav", "file": "tone.wav"}],
  "scenes": [{
    "kind": 0,
    "header": {"name": "Room", "background": "#FF000000"},
    "sceneGraph": {"root": {"children": [
      {"type": "vcam", "name": "listener", "position": [0, 0, 20], "payload": {"target": [0, 0, 30], "active": true}},
      {"type": "v3ds", "name": "source", "position": [0, 0, 30], "payload": {"file": "embedded/tone.wav", "minDistance": 2,
       "playMode": "looping", "playAs2D": false}}
    ]}}
  }]
}
JSON
"$lin/vlkd-build" sound.json sound.vlkd >/dev/null || fail "vlkd-build sound.json"
"$lin/vlkd-publish" --player "$exe" sound.vlkd sound.exe
for run in one two; do
  wine_run ./sound.exe -frames:25 -step:40 -capture-sound:$run.wav >/dev/null 2>sound.err ||
    fail "-capture-sound: exit $? ($(cat sound.err))"
done
[ "$(stat -c %s one.wav)" = $((44 + 48000 * 4)) ] || fail "one.wav holds $(stat -c %s one.wav) bytes, not one second"
cmp -s one.wav two.wav || fail "the same run gave other samples"
# At 10 units straight ahead of a source of minimum distance 2 the tone (amplitude 0.5) is heard at a
# fifth of its level, from both speakers at -3 dB: an RMS of 0.5 x 0.2 x 0.707 / 1.414 = 0.05.
rms=$(sox one.wav -n trim 4800s 43200s remix 1 stat 2>&1 | awk -F: '/RMS *amplitude/ {gsub(/ /, "", $2); print $2}')
frequency=$(sox one.wav -n trim 4800s 43200s remix 1 stat 2>&1 | awk -F: '/Rough *frequency/ {gsub(/ /, "", $2); print $2}')
echo "captured sound: RMS $rms, $frequency Hz"
awk -v r="$rms" 'BEGIN { exit !(r > 0.048 && r < 0.052) }' || fail "RMS of the tone at 10 units: $rms"
[ "$frequency" -ge 430 ] && [ "$frequency" -le 450 ] || fail "the tone is at $frequency Hz, not 440"
ok

# sq.exe runs a script as the Linux sq does.
cat >script.nut <<'NUT'
local results = [];
results.append(format("%5.2f|%d|%s|%x", 3.14159, 42, "ab", 255));
results.append((0.1 + 0.2).tostring() + " " + sqrt(2.0) + " " + sin(1.0) + " " + atan2(1.0, -1.0));
results.append((2147483647 + 1) + " " + (-7 % 3) + " " + "0x1F".tointeger() + " " + "1e3".tofloat());
local ex = "ok";
try { local z = null; z.x = 1; } catch (e) { ex = "caught: " + e; }
results.append(ex);
// Bytes a text-mode file would change: 0x1A, CR, LF.
local f = file("out.bin", "wb");
f.writen(0x0A0D1A00, 'i');
f.writen(2.5, 'd');
f = null;
local r = file("out.bin", "rb");
results.append(r.readn('i') + "/" + r.readn('d') + "/" + r.len());
r = null;
foreach (line in results) print(line + "\n");
NUT
"$lin/sq" script.nut >sq-linux.txt 2>&1 || fail "sq: exit $?"
mv out.bin out-linux.bin
wine_run "$win/sq.exe" script.nut >sq-windows.txt 2>&1 || fail "sq.exe: exit $?"
cmp -s sq-linux.txt sq-windows.txt || fail "sq.exe printed $(cat sq-windows.txt), sq $(cat sq-linux.txt)"
cmp -s out-linux.bin out.bin || fail "sq.exe wrote other bytes than sq"
# A script named with non-ASCII letters, given such an argument (the length counts UTF-8 bytes).
printf 'print(ARGS[0] + " " + ARGS[0].len() + "\\n");\n' >"$folder/Skript ü.nut"
"$lin/sq" "$folder/Skript ü.nut" "Wört €" >sq-named-linux.txt 2>&1 || fail "sq with a script named with non-ASCII letters: exit $?"
wine_run "$win/sq.exe" "$folder/Skript ü.nut" "Wört €" >sq-named-windows.txt 2>&1 ||
  fail "sq.exe with a script named with non-ASCII letters: exit $? ($(cat sq-named-windows.txt))"
cmp -s sq-named-linux.txt sq-named-windows.txt ||
  fail "sq.exe printed $(cat sq-named-windows.txt), sq $(cat sq-named-linux.txt)"
# The environment reaches a script in UTF-8 as well.
printf 'local v = getenv("OSTRILO_WORT"); print(v + " " + v.len() + "\\n");\n' >env.nut
OSTRILO_WORT="Wört €" "$lin/sq" env.nut >sq-env-linux.txt 2>&1 || fail "sq env.nut: exit $?"
OSTRILO_WORT="Wört €" wine_run "$win/sq.exe" env.nut >sq-env-windows.txt 2>&1 ||
  fail "sq.exe env.nut: exit $? ($(cat sq-env-windows.txt))"
cmp -s sq-env-linux.txt sq-env-windows.txt || fail "sq.exe read $(cat sq-env-windows.txt) from the environment, sq $(cat sq-env-linux.txt)"
ok

finish_test
