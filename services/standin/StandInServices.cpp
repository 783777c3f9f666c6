/*
 * Account routes go in at construction; update routes go in only once the server listens, because
 * the update feed holds the server's root URL.
 */
#include "services/standin/StandInServices.h"

#include "platform/Settings.h"

namespace standin
{
    StandInServices::StandInServices()
        : accounts (platform::settings::clientId().toStdString(), platform::settings::clientSecret().toStdString())
    {
        accounts.install (server);
    }

    bool StandInServices::start (int port)
    {
        if (! server.start (port))
            return false;

        updates.install (server);
        return true;
    }
}
