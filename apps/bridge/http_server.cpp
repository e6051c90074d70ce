/*
 * Wraps the microhttpd library: Answer turns each request into an HttpRequest, calls the handler
 * once, and queues either a copied buffer or a callback response. For a stream, a shared
 * Connection ties the library's connection to its body and its suspended and done flags; ReadBody
 * suspends when the body has nothing, HttpWake resumes, and FreeBody marks it done and drops it
 * from Impl::streams. Stop resumes every suspended stream and waits for each to finish before
 * stopping the daemon. The library's own log lines are held to five a second.
 */
#include "apps/bridge/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace ovix {

// A streamed body's connection. The lock orders the body's "nothing ready, wait" against a wake
// from another thread, so that a picture arriving in between is never missed.
struct HttpWake::Connection {
  std::mutex lock;
  MHD_Connection* connection = nullptr;
  std::unique_ptr<HttpBody> body;
  // Set by ReadBody when it suspends and cleared by whoever resumes; done is set by FreeBody,
  // after which the connection must not be resumed.
  bool suspended = false;
  bool done = false;
  HttpServer::Impl* server = nullptr;
};

void HttpWake::operator()() const {
  std::lock_guard<std::mutex> hold(c_->lock);
  // A wake with nothing suspended does nothing, and once done the library's connection may be
  // gone.
  if (!c_->suspended || c_->done) return;
  c_->suspended = false;
  MHD_resume_connection(c_->connection);
}

struct HttpServer::Impl {
  MHD_Daemon* daemon = nullptr;
  HttpLimits limits;
  Handler handler;
  Log log;
  std::atomic<bool> stopping{false};
  std::mutex streams_lock;
  // Holds each live stream so Stop can find and resume it.
  std::set<std::shared_ptr<HttpWake::Connection>> streams;
  // The library's own messages, at most a few a second (a flood of refused connections must
  // not flood the log).
  std::mutex log_lock;
  std::chrono::steady_clock::time_point log_second;
  int log_lines = 0;
  int log_dropped = 0;

  void LibraryLog(const char* text) {
    std::lock_guard<std::mutex> hold(log_lock);
    const auto now = std::chrono::steady_clock::now();
    // Lines are counted per second: with 8 in one second, 5 are logged and the first line of a
    // later second reports the other 3.
    if (now - log_second >= std::chrono::seconds(1)) {
      if (log_dropped > 0)
        log("http: " + std::to_string(log_dropped) + " more such lines left out");
      log_second = now;
      log_lines = 0;
      log_dropped = 0;
    }
    if (++log_lines > 5) {
      ++log_dropped;
      return;
    }
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    log("http: " + line);
  }
};

namespace {

using Connection = HttpWake::Connection;
using Holder = std::shared_ptr<Connection>;

std::string RemoteOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  // Only IPv4 clients are formatted; others show as "?".
  if (info == nullptr || info->client_addr == nullptr || info->client_addr->sa_family != AF_INET) {
    return "?";
  }
  const auto* in = reinterpret_cast<const sockaddr_in*>(info->client_addr);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
}

MHD_Result AddQuery(void* cls, MHD_ValueKind, const char* key, const char* value) {
  // An argument without a value, as in "?flag", is kept with an empty value.
  static_cast<HttpRequest*>(cls)->query.emplace_back(key != nullptr ? key : "",
                                                     value != nullptr ? value : "");
  return MHD_YES;
}

ssize_t ReadBody(void* cls, uint64_t, char* buffer, size_t max) {
  // cls is the heap Holder made in Answer, kept until FreeBody deletes it.
  Connection& c = **static_cast<Holder*>(cls);
  std::lock_guard<std::mutex> hold(c.lock);
  // Once stopping, every stream ends at its next read without asking its body.
  if (c.server->stopping.load()) return MHD_CONTENT_READER_END_OF_STREAM;
  const long n = c.body->Read(buffer, max);
  if (n == HttpBody::kEnd) return MHD_CONTENT_READER_END_OF_STREAM;
  // Flag and suspension happen under c.lock, the lock HttpWake takes, so a wake racing with this
  // waits until suspended is true and then resumes.
  if (n == 0) {
    // Called from the library's own callback, the one place where a suspension is allowed.
    c.suspended = true;
    MHD_suspend_connection(c.connection);
  }
  return n;
}

void FreeBody(void* cls) {
  auto* holder = static_cast<Holder*>(cls);
  Connection& c = **holder;
  std::unique_ptr<HttpBody> body;
  {
    std::lock_guard<std::mutex> hold(c.lock);
    c.done = true;
    body = std::move(c.body);
  }
  // Destroying the body calls RemoveWaiter, which waits for a wake running under waiters_lock_;
  // that wake takes c.lock.
  body.reset();  // outside the lock: the body may take its source's lock to leave it
  {
    std::lock_guard<std::mutex> hold(c.server->streams_lock);
    // This drops the set's reference; a wake still holding the Connection afterwards sees done and
    // does nothing.
    c.server->streams.erase(*holder);
  }
  delete holder;
}

MHD_Result Queue(MHD_Connection* connection, MHD_Response* response, const HttpResponse& answer) {
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  const MHD_Result r =
      MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  // The response is destroyed right after queueing, whether or not it was queued.
  MHD_destroy_response(response);
  return r;
}

MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, size_t* upload_data_size, void** con_cls) {
  auto& impl = *static_cast<HttpServer::Impl*>(cls);
  // The first call for a request answers it at once; later calls only carry uploaded data, which
  // is discarded.
  if (*con_cls != nullptr) {
    // The answer went out with the headers; a body sent anyway is passed over.
    *upload_data_size = 0;
    return MHD_YES;
  }
  *con_cls = &impl;
  HttpRequest request;
  request.method = method != nullptr ? method : "";
  request.path = url != nullptr ? url : "";
  request.remote = RemoteOf(connection);
  // With no iterator this only counts the headers.
  const int headers = MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr);
  request.header_count = headers > 0 ? static_cast<uint32_t>(headers) : 0;
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, AddQuery, &request);
  if (const char* a =
          MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION)) {
    request.authorization = a;
  }
  if (const char* l = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                  MHD_HTTP_HEADER_CONTENT_LENGTH)) {
    // A value that is no number gives 0.
    request.body_length = std::strtoull(l, nullptr, 10);
  }
  const HttpResponse answer = impl.handler(request);
  // The library copies the body, so answer may go out of scope.
  if (!answer.stream) {
    return Queue(
        connection,
        MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                        MHD_RESPMEM_MUST_COPY),
        answer);
  }
  auto c = std::make_shared<Connection>();
  c->connection = connection;
  c->server = &impl;
  c->body = answer.stream(HttpWake(c));
  {
    std::lock_guard<std::mutex> hold(impl.streams_lock);
    // Registered before queueing so Stop can see every stream.
    impl.streams.insert(c);
  }
  // The heap Holder keeps the Connection alive for as long as the library holds the callback.
  auto* holder = new Holder(c);
  return Queue(
      connection,
      MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 32 * 1024, ReadBody, holder, FreeBody),
      answer);
}

void LibraryLog(void* cls, const char* format, va_list args) {
  char text[512];
  // Longer library messages are cut at 511 characters.
  std::vsnprintf(text, sizeof text, format, args);
  static_cast<HttpServer::Impl*>(cls)->LibraryLog(text);
}

}  // namespace

std::string HttpRequest::Query(const std::string& key) const {
  for (const auto& [k, v] : query) {
    if (k == key) return v;
  }
  return "";
}

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() {
  Stop();
}

bool HttpServer::Start(const std::string& address, uint16_t port, const HttpLimits& limits,
                       Handler handler, Log log, std::string* error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // The address is checked before anything is built, so a bad one leaves no state.
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    *error = "not an IPv4 address: " + address;
    return false;
  }
  impl_ = std::make_unique<Impl>();
  impl_->limits = limits;
  impl_->handler = std::move(handler);
  impl_->log = std::move(log);
  // MHD_ALLOW_SUSPEND_RESUME is what lets ReadBody suspend streams.
  impl_->daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, port, nullptr,
      nullptr, Answer, impl_.get(), MHD_OPTION_EXTERNAL_LOGGER, LibraryLog, impl_.get(),
      MHD_OPTION_SOCK_ADDR, &sa, MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(limits.connections), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      static_cast<unsigned>(limits.connections_per_client), MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(limits.idle_seconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<size_t>(limits.request_bytes), MHD_OPTION_END);
  if (impl_->daemon == nullptr) {
    *error = "cannot listen on " + address + ":" + std::to_string(port) + " (" +
             std::strerror(errno) + ")";
    impl_.reset();
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT);
  // With port 0 this reads back the port the library actually bound.
  port_ = info != nullptr ? info->port : port;
  return true;
}

void HttpServer::Stop() {
  if (impl_ == nullptr) return;
  impl_->stopping.store(true);
  // The library must not be stopped with connections suspended: each is woken, and its body
  // then ends.
  for (int round = 0; round < 200; ++round) {
    bool waiting = false;
    {
      std::lock_guard<std::mutex> hold(impl_->streams_lock);
      for (const auto& c : impl_->streams) {
        // Lock order here is streams_lock, then the connection's lock; FreeBody takes the two one
        // after the other, never nested.
        std::lock_guard<std::mutex> hold_c(c->lock);
        if (c->suspended && !c->done) {
          c->suspended = false;
          MHD_resume_connection(c->connection);
        }
        waiting = waiting || !c->done;
      }
    }
    if (!waiting) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  MHD_stop_daemon(impl_->daemon);
  impl_.reset();
}

bool IsIpv4Address(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool IsLoopbackAddress(const std::string& text) {
  in_addr a{};
  // True only when the first octet is 127.
  return inet_pton(AF_INET, text.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace ovix
