// The web engine has no Direct3D driver either.
#include "player/Direct3DPicture.linux.cpp"
