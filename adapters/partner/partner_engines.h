#pragma once
// The partner engines: those of the partner XML dialect, each the shared adapter bound
// to its row, and 7Search, BrainFox, Sprinks, Enhance and FindWhat, each with a protocol of
// its own (bump_7search.h, bump_brainfox.h, bump_sprinks.h, bump_enhance.h,
// bump_findwhat.h).

#include <memory>

#include "adapters/partner/bump_partner.h"

namespace halvory {

class Bump411web final : public partner::BumpPartner {
 public:
  explicit Bump411web(const Bump& source) : BumpPartner(source, partner::kDialect411web) {}
};

class BumpLifetips final : public partner::BumpPartner {
 public:
  explicit BumpLifetips(const Bump& source) : BumpPartner(source, partner::kDialectLifetips) {}
};

class BumpMamma final : public partner::BumpPartner {
 public:
  explicit BumpMamma(const Bump& source) : BumpPartner(source, partner::kDialectMamma) {}
};

class BumpXuppa final : public partner::BumpPartner {
 public:
  explicit BumpXuppa(const Bump& source) : BumpPartner(source, partner::kDialectXuppa) {}
};

class BumpQuePasa final : public partner::BumpPartner {
 public:
  explicit BumpQuePasa(const Bump& source) : BumpPartner(source, partner::kDialectQuePasa) {}
};

class BumpSearchFeed final : public partner::BumpPartner {
 public:
  explicit BumpSearchFeed(const Bump& source) : BumpPartner(source, partner::kDialectSearchFeed) {}
};

class BumpTurbo10 final : public partner::BumpPartner {
 public:
  explicit BumpTurbo10(const Bump& source) : BumpPartner(source, partner::kDialectTurbo10) {}
};

class BumpKanoodle final : public partner::BumpPartner {
 public:
  explicit BumpKanoodle(const Bump& source) : BumpPartner(source, partner::kDialectKanoodle) {}
};

namespace partner {

// The engines built here: the dialect's eight, then BrainFox, Sprinks, 7Search, Enhance
// and FindWhat.
inline constexpr int kPartnerEngineIds[] = {11, 13, 14, 15, 16, 18, 27, 3, 10, 12, 28, 9, 2};

// The adapter of a partner engine id, as a copy of `source`; null for another id.
std::unique_ptr<Bump> CreatePartnerBump(int engineId, const Bump& source);

// Installs the partner engines' adapters in the engine factory (CreateBumpForEngine); the
// program calls it once at start-up, before any item is built.
void RegisterPartnerAdapters();

}  // namespace partner
}  // namespace halvory
