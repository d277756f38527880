function walk() { local root = zqbGetRootSceneNode(); local c = zqbGetSceneNodeChildCount(root); for (local i = 0; i < c; i++) zqbGetSceneNodeChild(root, i); }
