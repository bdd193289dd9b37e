// A small knowledge base made for the recognition tests: instruments of every option, a form
// shared by two entries, short forms, an entry without instrument and general-information
// entries that overlap instrument keywords.
#pragma once

#include "knowledge_base.hpp"

#include <stdexcept>
#include <string>

namespace namewright::testing {

inline const std::string recognitionKnowledgeBase = R"({
  "version": 7,
  "instruments": [
    {"category": "drums", "instrument": "kick", "keep": "Kick", "option": "main", "alternatives": ["kik", "bd"]},
    {"category": "drums", "instrument": "snare", "keep": "Snare", "alternatives": ["sn"]},
    {"category": "drums", "instrument": "tom", "keep": "TOM"},
    {"category": "percussion", "instrument": "conga", "keep": "Conga"},
    {"category": "guitars", "instrument": "guitar", "keep": "GTR", "alternatives": ["guitar", "gt"]},
    {"category": "guitars", "instrument": "amp", "keep": "AMP", "option": "info"},
    {"category": "bass", "instrument": "bass", "keep": "Bass", "option": "strong"},
    {"category": "strings", "instrument": "strings", "keep": "STR", "alternatives": ["strings"]},
    {"category": "vocals", "instrument": "vocal", "keep": "Vox", "option": "weak", "alternatives": ["vocal"]},
    {"category": "sfx", "instrument": "whoosh", "keep": "Whoosh", "option": "info"},
    {"category": "keys", "instrument": "piano", "keep": "Piano", "option": "main"},
    {"category": "keys", "keep": "Rhodes", "option": "main"},
    {"category": "others", "instrument": "click", "keep": "Click"},
    {"category": "others", "instrument": "count", "keep": "Count"},
    {"category": "sfx", "instrument": "hit", "keep": "Hit", "alternatives": ["boom"]}
  ],
  "generalInfo": [
    {"category": "info", "keep": "Room"},
    {"category": "info", "keep": "Close"},
    {"category": "drums", "keep": "Bass Drum"},
    {"category": "info", "keep": "are"},
    {"category": "info", "keep": "In"},
    {"category": "info", "keep": "Boom"}
  ]
})";

// The knowledge base above, compiled once per test program.
inline const KnowledgeBase& testKb() {
    static const KnowledgeBase kb = [] {
        auto built = KnowledgeBase::fromData(recognitionKnowledgeBase);
        if (!built)
            throw std::runtime_error(built.error().description());
        return std::move(built).value();
    }();
    return kb;
}

} // namespace namewright::testing
