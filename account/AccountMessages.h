#pragma once

// The word the account's user model sends on the broadcaster it is given
// (the hub database's), alone.
namespace account::accountMessages
{
    inline constexpr const char* avatarUpdated = "avatarupdated";
}
