#include "player/RunLoop.linux.cpp"
