// The rasteriser's choice of loops as a test found it (the lanes' widths), put back however the
// test changed them, with the per-pixel path no longer forced.
#pragma once

#include "runtime/graphics/raster.h"
#include "runtime/graphics/raster_span.h"

namespace gm3::test {

class RasterPathsKept {
 public:
  RasterPathsKept() : four_wide_(raster_span_four_wide()), eight_wide_(raster_span_eight_wide()) {}
  ~RasterPathsKept() {
    raster_force_general_path_for_tests(false);
    raster_set_four_wide_for_tests(four_wide_);
    raster_set_eight_wide_for_tests(eight_wide_);
  }
  RasterPathsKept(const RasterPathsKept&) = delete;
  RasterPathsKept& operator=(const RasterPathsKept&) = delete;

 private:
  bool four_wide_;
  bool eight_wide_;
};

}  // namespace gm3::test
