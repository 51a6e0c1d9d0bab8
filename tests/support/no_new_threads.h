#pragma once
// While it lives, a thread started with the default attributes asks for more stack than the
// address space holds, so that starting it fails as on a machine out of threads or memory.
#include <pthread.h>

#include <cstddef>

namespace testenv {

class NoNewThreads {
public:
    NoNewThreads() {
        if (pthread_getattr_default_np(&defaults_) != 0)
            return;
        saved_ = true;
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        active_ = pthread_attr_setstacksize(&huge, size_t(1) << 60) == 0 &&
                  pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads() {
        Lift();
        if (saved_)
            pthread_attr_destroy(&defaults_);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

    // Threads can be had again.
    void Lift() {
        if (active_)
            pthread_setattr_default_np(&defaults_);
        active_ = false;
    }
    bool Active() const { return active_; }

private:
    pthread_attr_t defaults_{};
    bool saved_ = false;
    bool active_ = false;
};

}  // namespace testenv
