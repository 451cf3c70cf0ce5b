#pragma once

#include "core/account/SupabaseClient.h"
#include "core/runtime/Property.h"
#include "core/runtime/Task.h"
#include "platform/SettingsStore.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace parlune {

// The user's profile picture: the JPEG shown on the account page, kept in a file of the
// application-support folder and stored in the backend on request.
class ProfileImage {
public:
    // `applicationSupportFolder` empty: nothing is read or written. `client` none: uploads fail
    // with a log line.
    ProfileImage(std::filesystem::path applicationSupportFolder, std::shared_ptr<SupabaseClient> client);

    const Property<std::optional<Bytes>>& image() const { return image_; }
    // Shows another picture; the file stays as it is.
    void set(std::optional<Bytes> image) { image_.set(std::move(image)); }

    // Takes the picture from its file, when there is a readable, non-empty one.
    void load();
    // `jpeg` (a 256 x 256 JPEG made by the account page) becomes the shown picture and is written
    // to the picture file; failures to write are silent, and leave the previous file.
    void save(Bytes jpeg);
    // Saves the picture, then stores it in the backend as avatars/<USER-ID>/avatar.jpg.
    Task<void> upload(Bytes jpeg);

    std::filesystem::path filePath() const;
    const std::shared_ptr<SupabaseClient>& client() const { return client_; }
    // The user identifier as an object path takes it: upper-case hexadecimal with hyphens.
    static std::string avatarPath(const std::string& userId);

private:
    std::filesystem::path folder_;
    std::shared_ptr<SupabaseClient> client_;
    Property<std::optional<Bytes>> image_;
};

}  // namespace parlune
