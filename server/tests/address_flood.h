// A flood from many addresses for the tests of the waiting table: one
// connection from each of `addresses` addresses of 127.0.0.0/8 (all of them
// this machine), made at about `rate` connections a second; a connection the
// server closes is made again from its address.  The connections send
// nothing.  It runs on a thread of its own until Stop (or its destructor).
#ifndef TABULIX_SERVER_TESTS_ADDRESS_FLOOD_H_
#define TABULIX_SERVER_TESTS_ADDRESS_FLOOD_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <thread>
#include <vector>

namespace zserver::testing {

class AddressFlood {
 public:
  AddressFlood(uint16_t port, int addresses, int rate) : port_(port), rate_(rate) {
    // Room for one descriptor per address.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(addresses) + 256) {
      limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(addresses) + 256);
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // 127.20.0.1 on: away from the addresses the tests' users come from.
    for (int i = 0; i < addresses; ++i) {
      uint32_t host = (127u << 24) | (20u << 16) | static_cast<uint32_t>(i / 250) << 8 | static_cast<uint32_t>(i % 250 + 1);
      free_.push_back(host);
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~AddressFlood() { Stop(); }
  AddressFlood(const AddressFlood&) = delete;
  AddressFlood& operator=(const AddressFlood&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Connections made, and those the server closed.
  int Made() const { return made_; }
  int Closed() const { return closed_; }

 private:
  void Run() {
    int poll = ::epoll_create1(EPOLL_CLOEXEC);
    std::map<int, uint32_t> open;  // socket -> address
    auto start = std::chrono::steady_clock::now();
    std::vector<epoll_event> events(512);
    while (!stop_) {
      // Connections due by now at the rate.
      double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      int64_t due = static_cast<int64_t>(elapsed * rate_) - made_;
      for (; due > 0 && !free_.empty(); --due) {
        uint32_t host = free_.front();
        free_.pop_front();
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
          free_.push_back(host);
          break;
        }
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(host);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port_);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 && errno != EINPROGRESS)) {
          ::close(fd);
          free_.push_back(host);
          break;
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        ::epoll_ctl(poll, EPOLL_CTL_ADD, fd, &event);
        open[fd] = host;
        ++made_;
      }
      // Unless its rate is behind, the flood waits for the next connection's
      // time or for the server to close some.
      int count = ::epoll_wait(poll, events.data(), static_cast<int>(events.size()), 1);
      for (int i = 0; i < count; ++i) {
        int fd = events[i].data.fd;
        char drain[512];
        ssize_t got;
        while ((got = ::recv(fd, drain, sizeof drain, MSG_DONTWAIT)) > 0) {
        }
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
            (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
          ::epoll_ctl(poll, EPOLL_CTL_DEL, fd, nullptr);
          ::close(fd);
          free_.push_back(open[fd]);
          open.erase(fd);
          ++closed_;
        }
      }
    }
    for (const auto& [fd, host] : open) ::close(fd);
    ::close(poll);
  }

  uint16_t port_;
  int rate_;
  std::deque<uint32_t> free_;
  std::atomic<bool> stop_{false};
  std::atomic<int> made_{0};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

}  // namespace zserver::testing

#endif  // TABULIX_SERVER_TESTS_ADDRESS_FLOOD_H_
