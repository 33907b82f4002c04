/*
 * Fixes the end once on the steady clock, so wall-clock changes do not move it; Limit caps each
 * wait by what remains.
 */
#include "smtp/SmtpDeadline.h"

SmtpDeadline::SmtpDeadline(int fromNowMs)
    : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(fromNowMs)) {}

int SmtpDeadline::Limit(int ownMs) const noexcept {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0)
        return 0;
    // The cast cannot overflow, because it runs only when left is below ownMs, an int.
    return left < ownMs ? static_cast<int>(left) : ownMs;
}
