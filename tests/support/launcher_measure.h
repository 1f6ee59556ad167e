// A text measure for the launcher's layout tests: every character is half the em size wide.
#pragma once

#include "launcher/app/text.h"
#include "launcher/ui/draw_list.h"

namespace gm3::test {

struct HalfEmMeasure : launcher::TextMeasure {
  float width(const char16_t* text, float size, int32_t, int32_t) override {
    return 0.5f * size * static_cast<float>(launcher::text_length(text));
  }
};

}  // namespace gm3::test
