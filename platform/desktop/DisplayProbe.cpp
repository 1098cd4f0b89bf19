#include "DisplayProbe.h"

#include <future>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

namespace zs::DisplayProbe {

namespace {

std::optional<std::string> connectionProblem(const std::string& name) {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(name.c_str(), &screen);
    const int error = xcb_connection_has_error(connection);
    std::optional<std::string> problem;
    switch (error) {
    case 0:
        break;
    case XCB_CONN_CLOSED_PARSE_ERR:
        problem = "that is not a display name";
        break;
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        problem = "it has no such screen";
        break;
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        problem = "the connection failed";
        break;
    default:
        // Refused, unreachable, or the server turned us away (authorisation).
        problem = "it cannot be reached or refused the connection";
        break;
    }
    xcb_disconnect(connection);
    return problem;
}

} // namespace

std::optional<std::string> problem(const std::string& name, std::chrono::milliseconds timeout) {
    if (name.empty())
        return std::string("no display is set");
    // xcb_connect waits for the server's set-up reply without a limit, so it runs on a thread
    // of its own that is left behind when the server never answers.
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = answer->get_future();
    std::thread([answer, name] { answer->set_value(connectionProblem(name)); }).detach();
    if (future.wait_for(timeout) != std::future_status::ready)
        return std::string("it does not answer");
    return future.get();
}

} // namespace zs::DisplayProbe
