#pragma once
#include <cstdint>

#include "Qge/QgeMods/qiff.h"

// Animations from ANIM chunks: DEFI definitions (36-byte records whose last
// word is a channel value), AROT rotation keys (5 words) and ATRA translation
// keys (4 words, kept in 5-word slots), each chunk a node of its list.
struct QanimNode {
    uint32_t   count;
    uint32_t   channel;
    void*      data;
    QanimNode* next;  // older
};
struct QanimRecord {
    uint32_t   name;  // the first word of its DEFI chunk
    QanimNode* definitions;
    QanimNode* rotations;
    QanimNode* translations;
    QanimNode* unused;
};

constexpr uint32_t kQanimDefinitionSize  = 36;
constexpr uint32_t kQanimRotationSize    = 20;
constexpr uint32_t kQanimTranslationSize = 16;

int          qanimInitialize();
int          qanimShutdown();
QanimRecord* qiffReadAnim(QiffReader* reader);  // on an ANIM chunk; null when it cannot be entered
uint32_t     qiffAnimName(const QanimRecord* anim);
void         qiffFreeAnim(QanimRecord* anim);
