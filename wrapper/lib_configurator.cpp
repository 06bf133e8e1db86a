// Selects and runs the per-camera configuration of the algorithm library.
#include "wrapper/lib_configurator.h"

#include "libs/configure_quad50.h"

namespace remosaic {

static const LibShim gLibShims[2] = {
    configure_lib0,
    nullptr,
};

static const LibShim* getLibShim(int index) {
    if (index < 0 || index >= static_cast<int>(sizeof(gLibShims) / sizeof(gLibShims[0]))) {
        return nullptr;
    }
    return &gLibShims[index];
}

void LibConfigurator::bind(int index) {
    mShim = getLibShim(index);
}

void LibConfigurator::configure() {
    if (mShim != nullptr && *mShim != nullptr) (*mShim)();
}

}  // namespace remosaic
