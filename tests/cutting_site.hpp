#pragma once

// A site that breaks its connections on purpose: a plain HTTP/1.1 server on 127.0.0.1 at a port the
// system picks, one thread for each connection, keeping every connection open between requests like a
// real site. Each route has one answer; a cut makes one arrival of a route end its connection at a
// chosen moment, the way a site that restarts or times out an idle connection does.

#include <memory>
#include <string>
#include <vector>

namespace brondal::tests {

enum class Cut {
    BeforeAnswer,   // the whole request read, then closed without a byte of answer
    InRequestBody,  // closed once half of the request's body has arrived
    AfterHead,      // the answer's head sent, then closed
    InAnswerBody,   // the head and half of the answer's body sent, then closed
    AfterAnswer,    // answered in full, then closed without a word, so the next request finds it gone
};

struct Arrival {
    std::string method;
    std::string path;
    int connection = 0;        // numbered in order of accept, from 0
    int earlier_requests = 0;  // how many requests that connection carried before this one
};

class CuttingSite {
  public:
    // Starts serving; ends the program when no port can be bound.
    CuttingSite();
    // Closes every connection and stops.
    ~CuttingSite();
    CuttingSite(const CuttingSite&) = delete;
    CuttingSite& operator=(const CuttingSite&) = delete;

    // "http://127.0.0.1:{port}".
    std::string url() const;

    // What `method` on `path` answers; a route without one answers 404 with an empty body.
    void on(std::string method, std::string path, int status, std::string body);
    // The `nth` arrival (from 1) of `method` on `path` ends its connection at `moment`.
    void cut(std::string method, std::string path, int nth, Cut moment);

    // Every request whose head arrived, in order of arrival.
    std::vector<Arrival> arrivals() const;
    // How many requests of `method` on `path` arrived.
    int count(const std::string& method, const std::string& path) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brondal::tests
