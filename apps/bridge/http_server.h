#pragma once
// The bridge's HTTP side, the one file that calls the HTTP library: it listens, bounds what a
// client may send, hands each request to the bridge as a plain record, and sends the answer,
// either whole or as a body made while it is sent (a picture stream), which waits without a
// thread until the bridge wakes it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ovix {

struct HttpLimits {
  // The request line and headers together (the library's memory per connection, which a
  // picture's chunks later reuse).
  uint32_t request_bytes = 16384;
  uint32_t connections = 1000;          // open connections, streaming or not
  uint32_t connections_per_client = 0;  // per client address; 0: no bound
  uint32_t idle_seconds = 15;           // a connection that neither sends nor takes is closed
};

struct HttpRequest {
  std::string method;
  std::string path;  // without the query, percent-decoded
  std::vector<std::pair<std::string, std::string>> query;
  std::string remote;  // "ADDRESS:PORT" of the client
  std::string authorization;
  uint32_t header_count = 0;
  uint64_t body_length = 0;  // as Content-Length says
  // The value of a query argument, "" when absent.
  std::string Query(const std::string& key) const;
};

// A body made while it is sent.
class HttpBody {
 public:
  static constexpr long kEnd = -1;
  virtual ~HttpBody() = default;
  // Fills up to max bytes of buffer: the count, 0 when nothing is ready yet (the connection then
  // waits for its HttpWake), or kEnd when the body is complete.
  virtual long Read(char* buffer, size_t max) = 0;
};

// Wakes a waiting body's connection; callable from any thread, and harmless after the
// connection has gone.
class HttpWake {
 public:
  struct Connection;
  explicit HttpWake(std::shared_ptr<Connection> c) : c_(std::move(c)) {}
  void operator()() const;

 private:
  std::shared_ptr<Connection> c_;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set for a body made while it is sent: called once with the connection's wake.
  std::function<std::unique_ptr<HttpBody>(HttpWake)> stream;
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  using Log = std::function<void(const std::string& line)>;
  HttpServer();
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on the IPv4 address and port (0: any free port) and serves on a thread of its own;
  // what the library refuses by itself (headers beyond the bound, say) is logged. False with a
  // reason.
  bool Start(const std::string& address, uint16_t port, const HttpLimits& limits, Handler handler,
             Log log, std::string* error);
  uint16_t port() const { return port_; }
  // Ends every stream and closes every connection.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

// An IPv4 address in dotted form: whether it is one, and whether it is on the loopback net.
bool IsIpv4Address(const std::string& text);
bool IsLoopbackAddress(const std::string& text);

}  // namespace ovix
