/*
 * Narrows KORIndicator to 3D viewpoints and passes 0 for both styles.
 */
#include "KOR3DIndicator.h"

KOR_IMPLEMENT_CLASS(KOR3DIndicator, KORTypeOfClassImplementation, KORIndicator, "KORNull")

KOR3DIndicator::KOR3DIndicator(KORCommand* father, const KORString& name, KOR3DViewpoint* viewpoint)
    : KORIndicator(father, name, viewpoint, 0, 0) {}
