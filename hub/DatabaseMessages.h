#pragma once

// The words the hub database sends on its broadcaster. Its announcement is
// the word alone, or the word, a blank and the account's result code
// (AccountResult) when the account did not answer.
namespace hub::databaseMessages
{
    inline constexpr const char* update = "databaseupdate";
}
