#pragma once

// The neural speech models a user can download: built into the program, and replaceable by a
// catalogue a deployment publishes (a JSON text of the same shape as the built-in one).

#include "core/speech/SpeechModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlune {

std::optional<SpeechModelFamily> speechModelFamilyFromRaw(std::string_view raw);

struct CatalogModel {
    std::string name;  // the folder it is installed in, and the name on the command line
    std::string title;
    SpeechModelFamily family = SpeechModelFamily::streamingTransducer;
    // The published archive (.tar.bz2), relative to the catalogue's base address (and to a mirror's).
    std::string archive;
    std::uint64_t archiveBytes = 0;  // exact size when known; 0: checked against the announced length only
    std::string sha256;              // the publisher's digest, lower-case hex; empty when none is stated
    unsigned downloadMB = 0;         // approximate, for people
    unsigned diskMB = 0;             // unpacked
    unsigned memoryMB = 0;           // expected resident memory once loaded
    std::string speed;               // expected speed, in words
    std::string licence;
    std::string description;
    // The model's files, relative to its installed folder (the archive's top folder stripped);
    // `folder` stays empty here.
    SpeechModelLayout files;
};

struct ModelCatalog {
    std::string baseURL;  // where the archives are published
    std::vector<CatalogModel> models;

    static ModelCatalog builtIn();

    struct Parsed;
    // Reads a catalogue text. Anything malformed (not JSON, a missing or wrong member, a model name
    // that is not a plain folder name, a file path leaving the model's folder, a family without the
    // files it needs) makes the whole text unusable: `error` says why and `catalog` is the built-in one.
    static Parsed parse(std::string_view json);

    const CatalogModel* find(std::string_view name) const;

    // The archive's address: under `mirrorURL` when one is given (same relative path), else under
    // the catalogue's base address.
    std::string archiveURL(const CatalogModel& model, std::string_view mirrorURL = {}) const;
};

struct ModelCatalog::Parsed {
    ModelCatalog catalog;
    std::string error;  // empty when the text was usable
};

// The file names of `family` that must be present ("tokens", "encoder", ...), in layout order.
std::vector<std::string SpeechModelLayout::*> requiredFiles(SpeechModelFamily family);

}  // namespace parlune
