#pragma once
// The game layer's camera and per-frame callbacks: one record type for every caller.

#include "profile/camera_driver.h"
