// Algorithm library configuration for the quad50 sensor (camera 0).
#pragma once

namespace remosaic {

void configure_lib0();

}  // namespace remosaic
