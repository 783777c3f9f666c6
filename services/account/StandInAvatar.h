#pragma once

#include <string>

namespace standin
{
    // The PNG picture that the stand-in account service serves as every
    // user's avatar unless told otherwise.
    std::string getStandInAvatarPicture();
}
