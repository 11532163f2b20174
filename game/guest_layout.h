#pragma once
// The game's guest layout: the one table is game/hooks/guest_layout.h, where the hooks below the
// game layer can read it too.

#include "game/hooks/guest_layout.h"
