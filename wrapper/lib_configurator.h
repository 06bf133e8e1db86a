// Selects and runs the per-camera configuration of the algorithm library.
#pragma once

namespace remosaic {

// One configuration function; null means the entry has none.
using LibShim = void (*)();

class LibConfigurator {
  public:
    // A camera number outside the table selects nothing.
    void bind(int index);
    // Runs the selected configuration, if any.
    void configure();

    const LibShim* mShim = nullptr;
};

}  // namespace remosaic
