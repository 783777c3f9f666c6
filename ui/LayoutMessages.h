#pragma once

// The words the pages and the application object send on the layout's
// broadcaster. The layout compares the first word without regard to case.
namespace ui::layoutMessages
{
    inline constexpr const char* login = "login";
    inline constexpr const char* logout = "logout";
    inline constexpr const char* refresh = "refresh";
    inline constexpr const char* downloadAll = "downloadAll";

    // Followed by the code and the state (MainLayoutComponent::makeAccessGrantingMessage).
    inline constexpr const char* accessGranting = "accessgranting";

    // The first two are followed by a page name (ui/PageNames.h).
    inline constexpr const char* moveForwardTo = "moveForwardTo";
    inline constexpr const char* moveBackwardTo = "moveBackwardTo";
    inline constexpr const char* moveBackward = "moveBackward";
}
