// parlune model list / get / remove, as a user runs them, with a deployment naming a stand-in
// catalogue and mirror.

#include "ModelMirror.h"
#include "core/speech/DownloadProgress.h"
#include "fakes/PrivateUserFolders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace parlune;
using namespace parlune::testing;
namespace fs = std::filesystem;

namespace {

class ModelCli : public ::testing::Test, protected PrivateUserFolders {};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

}  // namespace

TEST_F(ModelCli, ListShowsTheBuiltInCatalogue) {
    const auto result = run({"model", "list"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const auto shown = lines(result.standardOutput);
    ASSERT_EQ(shown.size(), ModelCatalog::builtIn().models.size() + 2);
    EXPECT_EQ(shown[0], "NAME                     FAMILY                SIZE       INSTALLED  LICENCE");
    EXPECT_EQ(shown[1], "zipformer-en-streaming   streaming-transducer  ~300 MB    no         Apache-2.0");
    EXPECT_EQ(shown.back(), "Models live in " + (dataFolder() / "models").string());
    EXPECT_EQ(result.standardError, "");
}

TEST_F(ModelCli, GetInstallsFromTheDeploymentsMirrorWithPlainProgressLines) {
    ModelMirror mirror(makeTarBz2(tinyModelFiles()));
    const auto catalogue = writeFile(fs::path(path()) / "catalogue.json", mirror.catalogueJson());
    writeDeployment("config", {{"modelCatalogURL", catalogue.string()}, {"modelMirrorURL", mirror.baseURL()}});

    const auto got = run({"model", "get", "tiny-stream-en"});
    ASSERT_EQ(got.exitCode, 0) << got.standardError;
    const auto shown = lines(got.standardOutput);
    ASSERT_GE(shown.size(), 2u);
    // Not a terminal: whole lines, no carriage returns or escape sequences.
    EXPECT_EQ(got.standardOutput.find_first_of("\r\x1b"), std::string::npos);
    char megabytes[16];
    std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(mirror.archive().size()) / 1e6);
    const std::string mb = megabytes;
    EXPECT_EQ(shown.front(), "Downloading tiny-stream-en: 0% · 0.0 of " + mb + " MB");
    EXPECT_TRUE(shown[shown.size() - 2].starts_with("Downloading tiny-stream-en: 100% · " + mb + " of " + mb + " MB"))
        << got.standardOutput;
    EXPECT_EQ(shown.back(), "tiny-stream-en installed in " + (dataFolder() / "models" / "tiny-stream-en").string());

    const auto listed = run({"model", "list"});
    char row[128];
    std::snprintf(row, sizeof row, "tiny-stream-en  streaming-transducer  %-9s  yes        Apache-2.0",
                  describeBytes(mirror.archive().size()).c_str());
    EXPECT_EQ(lines(listed.standardOutput)[1], row);

    const auto removed = run({"model", "remove", "tiny-stream-en"});
    EXPECT_EQ(removed.exitCode, 0) << removed.standardError;
    EXPECT_EQ(removed.standardOutput, "Removed tiny-stream-en\n");
    EXPECT_FALSE(fs::exists(dataFolder() / "models" / "tiny-stream-en"));
    const auto again = run({"model", "remove", "tiny-stream-en"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.standardError, "parlune: tiny-stream-en is not installed\n");

    const auto unknown = run({"model", "get", "nope"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.standardError, "parlune: there is no model named \"nope\"; `parlune model list` shows them\n");
    EXPECT_EQ(run({"model", "fetch"}).exitCode, 2);
}
