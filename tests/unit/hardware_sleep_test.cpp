// The pause of the real build: a signal that asks the run to end cuts it
// short, any other signal does not. Each case runs in a child process, since
// it changes the process's signal handling.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/interrupt.h"
#include "platform/sleep.h"

namespace {

// Milliseconds that a pause of `us` lasted with `signal` sent to this thread after 50 ms.
long long pause_with_signal_ms(uint32_t us, int signal) {
    const pthread_t sleeper = pthread_self();
    std::thread sender([=] {
        usleep(50000);
        pthread_kill(sleeper, signal);
    });
    const auto start = std::chrono::steady_clock::now();
    sleep_us(us);
    const auto took = std::chrono::steady_clock::now() - start;
    sender.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}

TEST(SleepDeathTest, AnInterruptEndsThePauseAtOnce) {
    EXPECT_EXIT(
        {
            catch_interrupts();
            const long long ms = pause_with_signal_ms(3000000, SIGINT);
            std::_Exit(ms < 1000 && Interrupted == SIGINT ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SleepDeathTest, AnotherSignalLeavesThePauseWhole) {
    EXPECT_EXIT(
        {
            catch_interrupts();
            struct sigaction action = {};
            action.sa_handler = [](int) {};
            sigaction(SIGUSR1, &action, nullptr);
            const long long ms = pause_with_signal_ms(300000, SIGUSR1);
            std::_Exit(ms >= 300 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
