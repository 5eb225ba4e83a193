// Every runtime name the game refers to (language internals and commands)
// is in the runtime's symbol table, or a program naming it would not link.
#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "startup/symbols.h"

namespace {

// Reduces the names in a fixed list and the declarations from runtimeSymbols() to the same bare,
// lower-case form through declaredName(), then looks each listed name up in the resulting set. The
// adjacent string literals join into one space-separated text, so each literal but the last must
// end with a space, or the last name on a line would fuse with the first on the next. Names that
// are not found are gathered and reported together. The two counts guard the list itself, since a
// lost or fused name would otherwise shrink what is checked.
const char* const kGameNames =
    // Internals: strings, objects, arrays and data, arithmetic, user libraries.
    "_kvStrConst _kvStrLoad _kvStrStore _kvStrRelease _kvStrConcat _kvStrCompare _kvStrFromInt _kvStrFromFloat "
    "_kvStrToInt _kvStrToFloat _kvObjNew _kvObjDelete _kvObjDeleteEach _kvObjRelease _kvObjStore _kvObjCompare "
    "_kvObjFirst _kvObjLast _kvObjNext _kvObjPrev _kvObjInsBefore _kvObjInsAfter _kvObjEachFirst _kvObjEachNext "
    "_kvIntType _kvFltType _kvStrType _kvDimArray _kvUndimArray _kvVecAlloc _kvVecFree _kvRestore _kvReadInt "
    "_kvMod _kvFAbs _kvFSgn _kvFPow _kvLoadLibs "
    // Named only so that the program links.
    "AmbientLight AntiAlias AvailVidMem CountGfxDrivers CountGfxModes CountGfxModes3D FontHeight GfxDriver3D "
    "GfxDriverName GfxMode3D GfxMode3DExists GfxModeDepth GfxModeHeight GfxModeWidth ImageBuffer LoadFont Locate "
    "Print ReadPixel SetFont Text TrisRendered Windowed3D "
    // System, strings and maths.
    "AppTitle RuntimeError End DebugLog ExecFile CommandLine MilliSecs SeedRnd Rnd Rand Asc Chr Instr Left Len "
    "Lower Mid Right Trim Upper ASin ATan2 Cos Sin Sqr "
    // Files and banks.
    "ReadFile WriteFile CloseFile Eof ReadLine WriteLine ReadByte ReadInt ReadFloat WriteInt WriteFloat FileType "
    "CurrentDir ChangeDir CreateDir ReadDir NextFile CloseDir CopyFile CreateBank FreeBank BankSize PeekByte PeekInt "
    // Display, 2D and images.
    "Graphics3D SetBuffer BackBuffer Flip Cls Color LockBuffer UnlockBuffer GraphicsWidth GraphicsHeight HidePointer "
    "ShowPointer EndGraphics LoadImage ImageWidth ImageHeight FreeImage RectsOverlap "
    // Input.
    "KeyDown KeyHit GetKey FlushKeys MouseX MouseY MoveMouse MouseDown MouseHit JoyDown JoyHit JoyX JoyY "
    "EnableDirectInput "
    // Audio.
    "Load3DSound EmitSound LoadSound PlaySound FreeSound SoundVolume LoopSound PlayMusic ChannelPlaying "
    "ChannelVolume StopChannel CreateListener "
    // 3D.
    "CreatePivot CreateCamera CreateLight CreateMesh CreateCube CreateSphere CreateSprite CopyEntity FreeEntity "
    "LoadMesh LoadAnimMesh LoadSprite LoadTexture LoadBrush FreeTexture TextureWidth TextureHeight TextureName "
    "PositionEntity MoveEntity TranslateEntity RotateEntity TurnEntity PointEntity ScaleEntity EntityParent EntityX "
    "EntityY EntityZ EntityPitch EntityYaw EntityRoll EntityDistance ShowEntity HideEntity EntityAlpha EntityOrder "
    "EntityFX EntityBlend EntityShininess EntityTexture EntityColor SpriteViewMode HandleSprite ScaleSprite "
    "RotateSprite CreateSurface AddVertex AddTriangle VertexCoords VertexColor CountSurfaces GetSurface "
    "CountVertices GetSurfaceBrush GetBrushTexture PaintSurface CreateBrush BrushColor BrushTexture BrushFX "
    "BrushBlend FreeBrush UpdateNormals ScaleMesh RotateMesh PositionMesh MeshWidth MeshHeight MeshDepth "
    "Collisions EntityType EntityRadius EntityBox CountCollisions CollisionEntity UpdateWorld EntityPickMode "
    "LinePick PickedX PickedY PickedZ TFormVector TFormedX TFormedY TFormedZ Animate Animating AnimTime "
    "ExtractAnimSeq CameraClsMode CameraClsColor CameraRange CameraFogMode CameraFogColor CameraFogRange "
    "CaptureWorld RenderWorld HWMultiTex";

// The name a declaration registers, lower-cased: commands are found without
// regard to case; the sigils and parameters are dropped.
std::string declaredName(std::string_view declaration) {
    // At most one leading character is dropped, and an underscore is kept because the internal
    // names begin with it. For example, "%KeyHit%key" loses its first "%" and ends up as "keyhit",
    // while "_kvMod" passes whole.
    if (!declaration.empty() && declaration[0] != '_' && !std::isalnum(static_cast<unsigned char>(declaration[0])))
        declaration.remove_prefix(1);
    std::string name;
    for (char c : declaration) {
        // The first character that cannot belong to a name ends it, which is what cuts off the
        // parameters. The casts matter because isalnum() and tolower() are undefined for negative
        // char values.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') break;
        name += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

}  // namespace

TEST(EngineContract, EveryNameTheGameUsesIsInTheSymbolTable) {
    std::set<std::string> table;
    // The declarations are normalized once here, so each lookup below is a plain set search.
    // Declarations that differ only in case or parameters fall together.
    for (const kvCommand& c : runtimeSymbols()) table.insert(declaredName(c.declaration));

    std::istringstream words(kGameNames);
    std::set<std::string> names;
    std::string missing;
    for (std::string name; words >> name;) {
        // The spelling is stored as written, not lower-cased, so the total counts distinct
        // spellings and a repeated name adds nothing.
        names.insert(name);
        // The listed name goes through the same reduction as the table, or a mixed-case name could
        // not match. A miss does not stop the loop, so one run shows every absent name.
        if (!table.count(declaredName(name))) missing += " " + name;
    }
    // Adding or removing a name in the list means changing this total, and the one below for an
    // internal name.
    EXPECT_EQ(names.size(), 253u);
    // Extraction with >> yields no empty words, so n[0] is a real character.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '_'; }), 38);
    EXPECT_EQ(missing, "") << "missing from the runtime:" << missing;
}
