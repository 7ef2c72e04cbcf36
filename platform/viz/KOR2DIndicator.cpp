/*
 * Narrows KORIndicator to 2D viewpoints; the base constructor takes all the arguments and holds
 * the viewpoint.
 */
#include "KOR2DIndicator.h"

KOR_IMPLEMENT_CLASS(KOR2DIndicator, KORTypeOfClassImplementation, KORIndicator, "KORNull")

KOR2DIndicator::KOR2DIndicator(KORCommand* father, const KORString& name, KOR2DViewpoint* viewpoint, int firstStyle,
                               int secondStyle)
    : KORIndicator(father, name, viewpoint, firstStyle, secondStyle) {}
