// Picks where the receiver's audio comes from: the sound card, a file, or the demo transmission.
#pragma once

#include <QString>
#include <memory>

#include "input/capture/sample_source.h"
#include "ui/options.h"

namespace tarnview {

struct SourceChoice {
    std::unique_ptr<SampleSource> source;
    QString error;  // why there is no source
};

SourceChoice makeSampleSource(const WindowOptions& options);

}  // namespace tarnview
