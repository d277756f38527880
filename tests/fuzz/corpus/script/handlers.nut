frames <- 0;
function frame() { frames++; local n = zqbGetSceneNodeFromName("cube"); if (n) zqbSetSceneNodeProperty(n, "Position", vector3d(frames, 0, 0)); }
function key(k) { print("key " + k); }
