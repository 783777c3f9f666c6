#pragma once

#include "services/account/AccountStandIn.h"
#include "services/core/HttpServer.h"
#include "services/update/UpdateStandIn.h"

#include <string>

namespace standin
{
    // The stand-in account and update services on one server on 127.0.0.1,
    // as quillon-standin serves them: the account service knows the hub's
    // built-in client, the update service offers its default feed. Routes of
    // one's own can be added to the server at any time.
    class StandInServices final
    {
    public:
        StandInServices();

        StandInServices (const StandInServices&) = delete;
        StandInServices& operator= (const StandInServices&) = delete;

        // Listens on the port (0 takes a free one), then installs the update
        // service, whose feed names addresses on the server. False when it
        // cannot listen.
        bool start (int port = 0);

        std::string getRootUrl() const { return server.getRootUrl(); }

        AccountStandIn accounts;
        UpdateStandIn updates;
        HttpServer server;   // after the stand-ins: stops before they go
    };
}
