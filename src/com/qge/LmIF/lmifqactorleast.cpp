#include "com/qge/LmIF/lmifqactorleast.h"

#include "com/qge/qactor.h"

__attribute__((weak)) uint8_t comdataGetViewPlayer() { return 0; }

// The level roller makes each player's rider and then his bike, player 0
// first: the first rider and the first bike in the table are player 0's.
__attribute__((weak)) void riderCurrentActors(QActor** rider, QActor** bike)
{
    *rider = *bike = nullptr;
    for (uint32_t i = 0; gQactors && i < gQactorMax; i++) {
        QActor* a = &gQactors[i];
        if (a->type != kQactorPerson)
            continue;
        if (a->skeleton == 0 && !*rider)
            *rider = a;
        else if (a->skeleton == 1 && !*bike)
            *bike = a;
    }
}
