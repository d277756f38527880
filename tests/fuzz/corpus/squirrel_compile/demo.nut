// The demo's script: a small HUD, L to put the lantern out and light it again, and a right click
// that moves the lantern to the spot of the cellar under the pointer.

chest <- "assets/usr/share/games/minetest/games/minetest_game/mods/default/textures/default_chest_front.png";
lanternLit <- true;

function hud()
{
    zqbDrawColoredRectangle(0x90000000, 8, 8, 200, 44);
    zqbDrawTextureRectangle(chest, 12, 12, 40, 40);
    // A bar that shows whether the lantern burns.
    zqbDrawColoredRectangle(lanternLit ? 0xFFFFB020 : 0xFF303030, 48, 20, 192, 32);
}

function key(code)
{
    if (code != 76) // L
        return;
    local flame = zqbGetSceneNodeFromName("lantern flame");
    local light = zqbGetSceneNodeFromName("lantern");
    if (flame == null || light == null)
        return;
    lanternLit = !lanternLit;
    zqbSetSceneNodeProperty(flame, "Visible", lanternLit);
    zqbSetSceneNodeProperty(light, "Visible", lanternLit);
}

function click(button)
{
    local camera = zqbGetActiveCamera();
    local flame = zqbGetSceneNodeFromName("lantern flame");
    local light = zqbGetSceneNodeFromName("lantern");
    if (button != 1 || camera == null || flame == null || light == null)
        return;
    local from = zqbGetSceneNodeProperty(camera, "Position");
    local to = zqbGet3DPosFrom2DPos(zqbGetMousePosX(), zqbGetMousePosY());
    local hit = zqbGetCollisionPointOfWorldWithLine(from.x, from.y, from.z, to.x, to.y, to.z);
    if (hit == null)
        return;
    // A little in front of the wall, towards the viewer.
    local back = from - hit;
    back.normalize();
    local spot = vector3d(hit.x + back.x * 4, hit.y + back.y * 4, hit.z + back.z * 4);
    zqbSetSceneNodeProperty(flame, "Position", spot.x, spot.y, spot.z);
    zqbSetSceneNodeProperty(light, "Position", spot.x, spot.y, spot.z);
}

zqbRegisterOnFrameEvent("hud");
zqbRegisterKeyDownEvent("key");
zqbRegisterMouseDownEvent("click");
