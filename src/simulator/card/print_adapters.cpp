// The synthetic prints as the card's finger source and matcher.
#include "simulator/prints/extractor.h"
#include "simulator/prints/matcher.h"
#include "simulator/prints/print_generator.h"
#include "simulator/card/finger_source.h"
#include "simulator/card/card_matcher.h"

namespace dactyl::sim {

namespace {

// One PrintGenerator lives as long as the source and serves every impression. prepare calls its
// master for the finger and discards the result. fake goes through a static call and does not
// touch the generator.
class PrintSource final : public FingerSource {
 public:
  Grid<float> impression(std::uint32_t finger_id, std::uint32_t press, int width, int height) override {
    return generator_.impression(finger_id, press, width, height);
  }
  Grid<float> fake(std::uint64_t seed, int width, int height) override {
    return PrintGenerator::fake_impression(seed, width, height);
  }
  void prepare(std::uint32_t finger_id) override { generator_.master(finger_id); }

 private:
  PrintGenerator generator_;
};

class PrintMatcher final : public Matcher {
 public:
  Features extract(std::span<const std::uint8_t> grey, int width, int height) const override {
    Features features;
    // A grey buffer shorter than width times height returns empty features rather than reading
    // past its end.
    if (grey.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return features;
    const Template t = extract_template(grey.data(), width, height);
    std::size_t finger_blocks = 0;
    for (auto b : t.blocks) finger_blocks += b != 0;
    // Quality is the percentage of non-zero blocks: 30 finger blocks out of 120 give 25.
    features.quality = t.blocks.empty() ? 0 : static_cast<int>(finger_blocks * 100 / t.blocks.size());
    // An empty template leaves bytes empty, whatever its quality.
    if (!t.empty()) features.bytes = serialize(t);
    return features;
  }

  double score(const TemplateBytes& probe, const TemplateBytes& stored) const override {
    auto a = deserialize(probe);
    auto b = deserialize(stored);
    // Either template failing to deserialize scores 0.
    if (!a || !b) return 0;
    return match_score(*a, *b);
  }

  double threshold() const override { return kMatchThreshold; }
};

}  // namespace

std::shared_ptr<FingerSource> make_print_source() { return std::make_shared<PrintSource>(); }
std::shared_ptr<Matcher> make_print_matcher() { return std::make_shared<PrintMatcher>(); }

}  // namespace dactyl::sim
