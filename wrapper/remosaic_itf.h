// Client side of the request path: proxy and service singletons, request steps, call timer.
#pragma once

#include <ctime>

#include "remosaic.h"
#include "utils/log.h"
#include "wrapper/request_param.h"
#include "wrapper/server.h"
#include "wrapper/singleton.h"

namespace remosaic {

// Hands requests to the service; holds it without owning it.
template <typename T>
class RemosaicProxy {
  public:
    int check() {
        T* service = Singleton<T>::get();
        if (service == nullptr) return -1;
        mService = service;
        return 0;
    }

    int request(const RequestParamHeader& header) {
        if (mService == nullptr) return -1;
        return mService->request(header);
    }

    void cleanup() {
        if (mService == nullptr) {
            REMOSAIC_LOGW(REMOSAIC_MODULE_PROXY, "service is already nullptr!");
            return;
        }
        Singleton<T>::release();
        mService = nullptr;
    }

    T* mService;
};

// Runs the server within the process.
class RemosaicWrapperService {
  public:
    RemosaicWrapperService();
    ~RemosaicWrapperService();
    int request(const RequestParamHeader& header);

    RemosaicServer mServer;
};

// Sink of the call timer: one debug line with the name and the seconds.
class Logcat {
  public:
    void operator()(const char* name, double seconds);
};

// Scope timer on the monotonic clock; `name` must outlive it.
template <typename T>
class LogTime {
  public:
    explicit LogTime(const char* name) : mStart{}, mEnd{}, mName(name) {
        clock_gettime(CLOCK_MONOTONIC, &mStart);
    }

    ~LogTime() {
        clock_gettime(CLOCK_MONOTONIC, &mEnd);
        int64_t secs = static_cast<int64_t>(mEnd.tv_sec) - static_cast<int64_t>(mStart.tv_sec);
        int64_t nsecs = static_cast<int64_t>(mEnd.tv_nsec) - static_cast<int64_t>(mStart.tv_nsec);
        double seconds = static_cast<double>(secs) + static_cast<double>(nsecs) / 1000000000;
        T sink;
        sink(mName, seconds);
    }

    LogTime(const LogTime&) = delete;
    LogTime& operator=(const LogTime&) = delete;

    timespec mStart;
    timespec mEnd;
    const char* mName;
};

}  // namespace remosaic

void printVersion();

// Request steps of the exported functions; each builds its record from the client state.
int remosaic_init_impl();
int remosaic_gainmap_gen_impl();
void remosaic_process_param_set_impl();
void remosaic_process_gain_set_impl();
int remosaic_process_impl(uint8_t* src, uint64_t src_size, uint8_t* dst, uint64_t dst_size);
void remosaic_deinit_impl();
