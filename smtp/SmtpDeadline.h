// A point in time that bounds a series of waits, such as one whole mail transaction: each wait takes
// the smaller of its own time-out and what is left until then.
//
//     SmtpDeadline whole(timeouts.wholeMailMs);
//     SockRecv(sock, buffer, size, received, whole.Limit(timeouts.replyMs));
//
// A value type on the monotonic clock; nothing throws.
#pragma once

#include <chrono>

class SmtpDeadline {
  public:
    explicit SmtpDeadline(int fromNowMs);
    // The smaller of ownMs and the milliseconds left (0 once the deadline has passed).
    int Limit(int ownMs) const noexcept;
    bool Passed() const noexcept { return Limit(1) == 0; }

  private:
    std::chrono::steady_clock::time_point end_;
};
