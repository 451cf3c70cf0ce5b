#include "core/account/ProfileImage.h"

#include "core/log/Log.h"
#include "core/text/Text.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace parlune {

ProfileImage::ProfileImage(std::filesystem::path applicationSupportFolder, std::shared_ptr<SupabaseClient> client)
    : folder_(std::move(applicationSupportFolder)), client_(std::move(client)) {}

std::filesystem::path ProfileImage::filePath() const { return folder_ / "parlune-macos" / "profile_image.jpg"; }

void ProfileImage::load() {
    if (folder_.empty()) return;
    const auto path = filePath();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return;
    std::ifstream file(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.bad() && !bytes.empty()) image_.set(std::move(bytes));
}

void ProfileImage::save(Bytes jpeg) {
    if (jpeg.empty()) return;
    image_.set(jpeg);
    if (folder_.empty()) return;
    const auto path = filePath();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // Written beside the file and renamed over it, so a failed write leaves the old picture.
    auto temporary = path;
    temporary += ".partial";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        if (!file.good()) {
            file.close();
            std::filesystem::remove(temporary, error);
            return;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) std::filesystem::remove(temporary, error);
}

std::string ProfileImage::avatarPath(const std::string& userId) { return toUpper(userId) + "/avatar.jpg"; }

Task<void> ProfileImage::upload(Bytes jpeg) {
    save(jpeg);
    if (jpeg.empty()) co_return;
    const auto client = client_;
    if (!client) {
        log::line("⚠️ Failed to upload profile image: no backend is configured");
        co_return;
    }
    const auto session = co_await client->session();
    if (!session) {
        log::line("⚠️ Failed to upload profile image: " + session.error);
        co_return;
    }
    UploadOptions options;
    options.cacheControl = "3600";
    options.contentType = "image/jpeg";
    options.upsert = true;
    const auto uploaded = co_await client->upload("avatars", avatarPath(session.value->user.id),
                                                  std::string(jpeg.begin(), jpeg.end()), options);
    if (uploaded) {
        log::line("✅ Profile image uploaded to Supabase Storage");
    } else {
        log::line("⚠️ Failed to upload profile image: " + uploaded.error);
    }
}

}  // namespace parlune
