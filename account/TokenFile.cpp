/*
 * Keeps the access and refresh tokens in an XML file between runs. write encodes both with the
 * settings' public key and makes sure the parent folder is private. It then writes the text
 * through a fresh temporary file that is renamed over the target. read loads the file through the
 * guarded XML loader and decodes each attribute with the private key, so either token can be
 * absent on its own.
 */
#include "account/TokenFile.h"

#include "account/StoredToken.h"
#include "guarded/GuardedXml.h"
#include "platform/PosixFiles.h"
#include "platform/Settings.h"
#include "platform/SystemFolders.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // Created fresh with mode 0600 (never through a link), then renamed into place.
    bool writePrivately (const juce::File& target, const juce::String& text)
    {
        // The temporary file sits in the same folder as the target, so the rename stays within one
        // file system. It gets a dot-hidden name with a random hexadecimal suffix.
        const auto temporary = target.getSiblingFile ("." + target.getFileName() + "."
                                                      + juce::String::toHexString (juce::Random().nextInt64()));
        const auto temporaryPath = temporary.getFullPathName();
        // O_EXCL makes the open fail when anything already has that name, so the text never lands
        // in an existing file.
        const auto fd = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (fd < 0)
            return false;

        const auto bytes = text.toStdString();
        // fsync puts the bytes on disk before the rename can make them the token file. The result
        // of close is checked as well.
        auto ok = platform::writeAll (fd, bytes.data(), bytes.size()) && ::fsync (fd) == 0;
        ok = (::close (fd) == 0) && ok;
        ok = ok && std::rename (temporaryPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

        // After a failure at any step the temporary file is removed and the target is left
        // untouched.
        if (! ok)
            ::unlink (temporaryPath.toRawUTF8());

        return ok;
    }
}

account::TokenFile::TokenFile (juce::File location)
    : file (std::move (location))
{
}

juce::File account::TokenFile::getDefaultLocation()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("VELM")
        .getChildFile ("Tessaline")
        .getChildFile ("settings.xml");
}

std::optional<account::TokenFile::Contents> account::TokenFile::read() const
{
    if (! file.existsAsFile())
        return std::nullopt;

    const auto root = platform::guardedXml::load (file);

    // The tag matches without case (hasTagName would assert on that in debug builds).
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("tokens"))
        return std::nullopt;

    const auto privateKey = platform::settings::tokenFilePrivateKey();
    Contents contents;

    // Attribute names match with case, unlike the root's tag.
    const auto readToken = [&] (const juce::String& name) -> std::optional<std::string>
    {
        // Only the first attribute with exactly this name counts. When it is missing, or decode
        // finds it damaged, that token is absent.
        for (int i = 0; i < root->getNumAttributes(); ++i)
            if (root->getAttributeName (i) == name)
                return account::storedToken::decode (root->getAttributeValue (i), privateKey);

        return std::nullopt;
    };

    contents.accessToken = readToken ("a");
    contents.refreshToken = readToken ("r");
    return contents;
}

bool account::TokenFile::write (const std::string& accessToken, const std::string& refreshToken) const
{
    const auto publicKey = platform::settings::tokenFilePublicKey();
    const auto access = account::storedToken::encode (accessToken, publicKey);
    const auto refresh = account::storedToken::encode (refreshToken, publicKey);

    // Both tokens are encoded before anything is touched, so an unusable key leaves the old file
    // as it is.
    if (! access.has_value() || ! refresh.has_value())
        return false;

    juce::XmlElement root ("tokens");
    root.setAttribute ("a", *access);
    root.setAttribute ("r", *refresh);

    if (! platform::ensurePrivateFolder (file.getParentDirectory()))
        return false;

    juce::XmlElement::TextFormat format;
    // The declared encoding matches the bytes, because toStdString gives UTF-8.
    format.customEncoding = "UTF-8";
    return writePrivately (file, root.toString (format));
}

void account::TokenFile::remove() const
{
    file.deleteFile();
}
