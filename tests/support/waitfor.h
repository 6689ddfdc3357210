#pragma once
// Waits for a condition by polling it, never for a fixed time: returns as soon
// as it holds, false when the deadline passed first. The default deadline is
// long enough for a crowded machine and short beside the test's own timeout.
#include <chrono>
#include <cstdint>
#include <thread>

constexpr uint32_t kWaitForMs = 20000;

template <typename Condition>
bool waitFor(Condition&& condition, uint32_t timeoutMs = kWaitForMs, void (*between)() = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (between)
            between();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
