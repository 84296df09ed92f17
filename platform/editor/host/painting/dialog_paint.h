// Painting the headless dialogs for a person to look at: plain fills, text in the one font, and the
// editor's standard controls drawn where the layout put them.
#pragma once

#include "editor/host/views/draw_context.h"

#include <cstdint>
#include <string_view>

namespace vl::editor::ui {

// left, top, right, bottom, cut to the surface.
void FillPixels(const PixelSurface& surface, int left, int top, int right, int bottom, uint32_t argb);
// One line from (x, baseline); how far it reaches to the right.
float PaintText(const PixelSurface& surface, float x, float baseline, float size, std::u16string_view text,
                uint32_t argb);
// Text wrapped at word breaks to width and centred in width × height.
void PaintTextCentred(const PixelSurface& surface, int width, int height, std::u16string_view text, uint32_t argb);

}  // namespace vl::editor::ui
