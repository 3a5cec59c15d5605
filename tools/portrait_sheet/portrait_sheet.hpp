// The portrait's contact sheet: the portrait once for every eye frame and every mouth frame on the
// emulated PC, as its VGA scan-out shows them (9-dot cells, the ninth-column rule), side by side
// with their names at twice the screen's size: eye frames above, mouth frames below.
#pragma once

#include "platform/host/rgb_image.hpp"

RgbImage draw_portrait_sheet();
