// The host function table: every pointer is null until MQInit binds it.
#include "msif.h"

MQ_GetWindowHandle_Proc MQ_GetWindowHandle = nullptr;
MQUnusedProc MQ_CreateObject = nullptr;
MQUnusedProc MQ_CreateMaterial = nullptr;
MQUnusedProc MQ_ShowFileDialog = nullptr;
MQUnusedProc MQ_ImportAxis = nullptr;
MQUnusedProc MQ_ExportAxis = nullptr;
MQUnusedProc MQ_LoadImage = nullptr;
MQUnusedProc MQ_GetSystemPath = nullptr;
MQUnusedProc MQ_RefreshView = nullptr;
MQUnusedProc MQ_StationCallback = nullptr;
MQUnusedProc MQ_SendMessage = nullptr;
MQDoc_GetObjectCount_Proc MQDoc_GetObjectCount = nullptr;
MQDoc_GetObject_Proc MQDoc_GetObject = nullptr;
MQDoc_GetCurrentObjectIndex_Proc MQDoc_GetCurrentObjectIndex = nullptr;
MQUnusedProc MQDoc_SetCurrentObjectIndex = nullptr;
MQUnusedProc MQDoc_AddObject = nullptr;
MQUnusedProc MQDoc_DeleteObject = nullptr;
MQUnusedProc MQDoc_GetObjectIndex = nullptr;
MQUnusedProc MQDoc_GetMaterialCount = nullptr;
MQUnusedProc MQDoc_GetMaterial = nullptr;
MQUnusedProc MQDoc_GetCurrentMaterialIndex = nullptr;
MQUnusedProc MQDoc_SetCurrentMaterialIndex = nullptr;
MQUnusedProc MQDoc_AddMaterial = nullptr;
MQUnusedProc MQDoc_DeleteMaterial = nullptr;
MQUnusedProc MQDoc_Compact = nullptr;
MQUnusedProc MQDoc_ClearSelect = nullptr;
MQUnusedProc MQDoc_AddSelectVertex = nullptr;
MQUnusedProc MQDoc_DeleteSelectVertex = nullptr;
MQUnusedProc MQDoc_IsSelectVertex = nullptr;
MQUnusedProc MQDoc_AddSelectLine = nullptr;
MQUnusedProc MQDoc_DeleteSelectLine = nullptr;
MQUnusedProc MQDoc_IsSelectLine = nullptr;
MQUnusedProc MQDoc_AddSelectFace = nullptr;
MQUnusedProc MQDoc_DeleteSelectFace = nullptr;
MQUnusedProc MQDoc_IsSelectFace = nullptr;
MQUnusedProc MQDoc_AddSelectUVVertex = nullptr;
MQUnusedProc MQDoc_DeleteSelectUVVertex = nullptr;
MQUnusedProc MQDoc_IsSelectUVVertex = nullptr;
MQUnusedProc MQDoc_FindMappingFile = nullptr;
MQUnusedProc MQDoc_GetScene = nullptr;
MQUnusedProc MQDoc_GetParentObject = nullptr;
MQUnusedProc MQDoc_GetChildObjectCount = nullptr;
MQUnusedProc MQDoc_GetChildObject = nullptr;
MQUnusedProc MQDoc_GetGlobalMatrix = nullptr;
MQUnusedProc MQDoc_GetGlobalInverseMatrix = nullptr;
MQUnusedProc MQScene_InitSize = nullptr;
MQUnusedProc MQScene_GetProjMatrix = nullptr;
MQUnusedProc MQScene_GetViewMatrix = nullptr;
MQUnusedProc MQScene_FloatValue = nullptr;
MQUnusedProc MQObj_Delete = nullptr;
MQUnusedProc MQObj_Clone = nullptr;
MQUnusedProc MQObj_Merge = nullptr;
MQUnusedProc MQObj_Freeze = nullptr;
MQObj_GetName_Proc MQObj_GetName = nullptr;
MQObj_GetVertexCount_Proc MQObj_GetVertexCount = nullptr;
MQObj_GetVertex_Proc MQObj_GetVertex = nullptr;
MQObj_SetVertex_Proc MQObj_SetVertex = nullptr;
MQUnusedProc MQObj_GetVertexArray = nullptr;
MQUnusedProc MQObj_GetFaceCount = nullptr;
MQUnusedProc MQObj_GetFacePointCount = nullptr;
MQUnusedProc MQObj_GetFacePointArray = nullptr;
MQUnusedProc MQObj_GetFaceCoordinateArray = nullptr;
MQUnusedProc MQObj_GetFaceMaterial = nullptr;
MQUnusedProc MQObj_GetFaceUniqueID = nullptr;
MQUnusedProc MQObj_GetFaceIndexFromUniqueID = nullptr;
MQUnusedProc MQObj_SetName = nullptr;
MQUnusedProc MQObj_AddVertex = nullptr;
MQUnusedProc MQObj_DeleteVertex = nullptr;
MQObj_GetVertexRefCount_Proc MQObj_GetVertexRefCount = nullptr;
MQUnusedProc MQObj_GetVertexUniqueID = nullptr;
MQUnusedProc MQObj_GetVertexIndexFromUniqueID = nullptr;
MQUnusedProc MQObj_GetVertexWeight = nullptr;
MQUnusedProc MQObj_SetVertexWeight = nullptr;
MQUnusedProc MQObj_CopyVertexAttribute = nullptr;
MQUnusedProc MQObj_AddFace = nullptr;
MQUnusedProc MQObj_DeleteFace = nullptr;
MQUnusedProc MQObj_InvertFace = nullptr;
MQUnusedProc MQObj_SetFaceMaterial = nullptr;
MQUnusedProc MQObj_SetFaceCoordinateArray = nullptr;
MQUnusedProc MQObj_GetFaceVertexColor = nullptr;
MQUnusedProc MQObj_SetFaceVertexColor = nullptr;
MQUnusedProc MQObj_OptimizeVertex = nullptr;
MQUnusedProc MQObj_Compact = nullptr;
MQObj_GetVisible_Proc MQObj_GetVisible = nullptr;
MQUnusedProc MQObj_SetVisible = nullptr;
MQUnusedProc MQObj_GetPatchType = nullptr;
MQUnusedProc MQObj_SetPatchType = nullptr;
MQUnusedProc MQObj_GetPatchSegment = nullptr;
MQUnusedProc MQObj_SetPatchSegment = nullptr;
MQUnusedProc MQObj_GetShading = nullptr;
MQUnusedProc MQObj_SetShading = nullptr;
MQUnusedProc MQObj_GetSmoothAngle = nullptr;
MQUnusedProc MQObj_SetSmoothAngle = nullptr;
MQUnusedProc MQObj_GetMirrorType = nullptr;
MQUnusedProc MQObj_SetMirrorType = nullptr;
MQUnusedProc MQObj_GetMirrorAxis = nullptr;
MQUnusedProc MQObj_SetMirrorAxis = nullptr;
MQUnusedProc MQObj_GetMirrorDistance = nullptr;
MQUnusedProc MQObj_SetMirrorDistance = nullptr;
MQUnusedProc MQObj_GetLatheType = nullptr;
MQUnusedProc MQObj_SetLatheType = nullptr;
MQUnusedProc MQObj_GetLatheAxis = nullptr;
MQUnusedProc MQObj_SetLatheAxis = nullptr;
MQUnusedProc MQObj_GetLatheSegment = nullptr;
MQUnusedProc MQObj_SetLatheSegment = nullptr;
MQObj_GetIntValue_Proc MQObj_GetIntValue = nullptr;
MQUnusedProc MQObj_GetFloatArray = nullptr;
MQUnusedProc MQObj_SetIntValue = nullptr;
MQUnusedProc MQObj_SetFloatArray = nullptr;
MQUnusedProc MQMat_Delete = nullptr;
MQUnusedProc MQMat_GetIntValue = nullptr;
MQUnusedProc MQMat_GetFloatArray = nullptr;
MQUnusedProc MQMat_GetName = nullptr;
MQUnusedProc MQMat_GetColor = nullptr;
MQUnusedProc MQMat_GetAlpha = nullptr;
MQUnusedProc MQMat_GetDiffuse = nullptr;
MQUnusedProc MQMat_GetAmbient = nullptr;
MQUnusedProc MQMat_GetEmission = nullptr;
MQUnusedProc MQMat_GetSpecular = nullptr;
MQUnusedProc MQMat_GetPower = nullptr;
MQUnusedProc MQMat_GetTextureName = nullptr;
MQUnusedProc MQMat_GetAlphaName = nullptr;
MQUnusedProc MQMat_GetBumpName = nullptr;
MQUnusedProc MQMat_SetIntValue = nullptr;
MQUnusedProc MQMat_SetFloatArray = nullptr;
MQUnusedProc MQMat_SetName = nullptr;
MQUnusedProc MQMat_SetColor = nullptr;
MQUnusedProc MQMat_SetAlpha = nullptr;
MQUnusedProc MQMat_SetDiffuse = nullptr;
MQUnusedProc MQMat_SetAmbient = nullptr;
MQUnusedProc MQMat_SetEmission = nullptr;
MQUnusedProc MQMat_SetSpecular = nullptr;
MQUnusedProc MQMat_SetPower = nullptr;
MQUnusedProc MQMat_SetTextureName = nullptr;
MQUnusedProc MQMat_SetAlphaName = nullptr;
MQUnusedProc MQMat_SetBumpName = nullptr;
MQUnusedProc MQMatrix_FloatValue = nullptr;
MQUnusedProc MQXmlElem_Value = nullptr;

const MQHostFunctionSlot MQHostFunctionTable[MQHostFunctionCount] = {
    {"MQ_GetWindowHandle", reinterpret_cast<void**>(&MQ_GetWindowHandle)},
    {"MQ_CreateObject", reinterpret_cast<void**>(&MQ_CreateObject)},
    {"MQ_CreateMaterial", reinterpret_cast<void**>(&MQ_CreateMaterial)},
    {"MQ_ShowFileDialog", reinterpret_cast<void**>(&MQ_ShowFileDialog)},
    {"MQ_ImportAxis", reinterpret_cast<void**>(&MQ_ImportAxis)},
    {"MQ_ExportAxis", reinterpret_cast<void**>(&MQ_ExportAxis)},
    {"MQ_LoadImage", reinterpret_cast<void**>(&MQ_LoadImage)},
    {"MQ_GetSystemPath", reinterpret_cast<void**>(&MQ_GetSystemPath)},
    {"MQ_RefreshView", reinterpret_cast<void**>(&MQ_RefreshView)},
    {"MQ_StationCallback", reinterpret_cast<void**>(&MQ_StationCallback)},
    {"MQ_SendMessage", reinterpret_cast<void**>(&MQ_SendMessage)},
    {"MQDoc_GetObjectCount", reinterpret_cast<void**>(&MQDoc_GetObjectCount)},
    {"MQDoc_GetObject", reinterpret_cast<void**>(&MQDoc_GetObject)},
    {"MQDoc_GetCurrentObjectIndex", reinterpret_cast<void**>(&MQDoc_GetCurrentObjectIndex)},
    {"MQDoc_SetCurrentObjectIndex", reinterpret_cast<void**>(&MQDoc_SetCurrentObjectIndex)},
    {"MQDoc_AddObject", reinterpret_cast<void**>(&MQDoc_AddObject)},
    {"MQDoc_DeleteObject", reinterpret_cast<void**>(&MQDoc_DeleteObject)},
    {"MQDoc_GetObjectIndex", reinterpret_cast<void**>(&MQDoc_GetObjectIndex)},
    {"MQDoc_GetMaterialCount", reinterpret_cast<void**>(&MQDoc_GetMaterialCount)},
    {"MQDoc_GetMaterial", reinterpret_cast<void**>(&MQDoc_GetMaterial)},
    {"MQDoc_GetCurrentMaterialIndex", reinterpret_cast<void**>(&MQDoc_GetCurrentMaterialIndex)},
    {"MQDoc_SetCurrentMaterialIndex", reinterpret_cast<void**>(&MQDoc_SetCurrentMaterialIndex)},
    {"MQDoc_AddMaterial", reinterpret_cast<void**>(&MQDoc_AddMaterial)},
    {"MQDoc_DeleteMaterial", reinterpret_cast<void**>(&MQDoc_DeleteMaterial)},
    {"MQDoc_Compact", reinterpret_cast<void**>(&MQDoc_Compact)},
    {"MQDoc_ClearSelect", reinterpret_cast<void**>(&MQDoc_ClearSelect)},
    {"MQDoc_AddSelectVertex", reinterpret_cast<void**>(&MQDoc_AddSelectVertex)},
    {"MQDoc_DeleteSelectVertex", reinterpret_cast<void**>(&MQDoc_DeleteSelectVertex)},
    {"MQDoc_IsSelectVertex", reinterpret_cast<void**>(&MQDoc_IsSelectVertex)},
    {"MQDoc_AddSelectLine", reinterpret_cast<void**>(&MQDoc_AddSelectLine)},
    {"MQDoc_DeleteSelectLine", reinterpret_cast<void**>(&MQDoc_DeleteSelectLine)},
    {"MQDoc_IsSelectLine", reinterpret_cast<void**>(&MQDoc_IsSelectLine)},
    {"MQDoc_AddSelectFace", reinterpret_cast<void**>(&MQDoc_AddSelectFace)},
    {"MQDoc_DeleteSelectFace", reinterpret_cast<void**>(&MQDoc_DeleteSelectFace)},
    {"MQDoc_IsSelectFace", reinterpret_cast<void**>(&MQDoc_IsSelectFace)},
    {"MQDoc_AddSelectUVVertex", reinterpret_cast<void**>(&MQDoc_AddSelectUVVertex)},
    {"MQDoc_DeleteSelectUVVertex", reinterpret_cast<void**>(&MQDoc_DeleteSelectUVVertex)},
    {"MQDoc_IsSelectUVVertex", reinterpret_cast<void**>(&MQDoc_IsSelectUVVertex)},
    {"MQDoc_FindMappingFile", reinterpret_cast<void**>(&MQDoc_FindMappingFile)},
    {"MQDoc_GetScene", reinterpret_cast<void**>(&MQDoc_GetScene)},
    {"MQDoc_GetParentObject", reinterpret_cast<void**>(&MQDoc_GetParentObject)},
    {"MQDoc_GetChildObjectCount", reinterpret_cast<void**>(&MQDoc_GetChildObjectCount)},
    {"MQDoc_GetChildObject", reinterpret_cast<void**>(&MQDoc_GetChildObject)},
    {"MQDoc_GetGlobalMatrix", reinterpret_cast<void**>(&MQDoc_GetGlobalMatrix)},
    {"MQDoc_GetGlobalInverseMatrix", reinterpret_cast<void**>(&MQDoc_GetGlobalInverseMatrix)},
    {"MQScene_InitSize", reinterpret_cast<void**>(&MQScene_InitSize)},
    {"MQScene_GetProjMatrix", reinterpret_cast<void**>(&MQScene_GetProjMatrix)},
    {"MQScene_GetViewMatrix", reinterpret_cast<void**>(&MQScene_GetViewMatrix)},
    {"MQScene_FloatValue", reinterpret_cast<void**>(&MQScene_FloatValue)},
    {"MQObj_Delete", reinterpret_cast<void**>(&MQObj_Delete)},
    {"MQObj_Clone", reinterpret_cast<void**>(&MQObj_Clone)},
    {"MQObj_Merge", reinterpret_cast<void**>(&MQObj_Merge)},
    {"MQObj_Freeze", reinterpret_cast<void**>(&MQObj_Freeze)},
    {"MQObj_GetName", reinterpret_cast<void**>(&MQObj_GetName)},
    {"MQObj_GetVertexCount", reinterpret_cast<void**>(&MQObj_GetVertexCount)},
    {"MQObj_GetVertex", reinterpret_cast<void**>(&MQObj_GetVertex)},
    {"MQObj_SetVertex", reinterpret_cast<void**>(&MQObj_SetVertex)},
    {"MQObj_GetVertexArray", reinterpret_cast<void**>(&MQObj_GetVertexArray)},
    {"MQObj_GetFaceCount", reinterpret_cast<void**>(&MQObj_GetFaceCount)},
    {"MQObj_GetFacePointCount", reinterpret_cast<void**>(&MQObj_GetFacePointCount)},
    {"MQObj_GetFacePointArray", reinterpret_cast<void**>(&MQObj_GetFacePointArray)},
    {"MQObj_GetFaceCoordinateArray", reinterpret_cast<void**>(&MQObj_GetFaceCoordinateArray)},
    {"MQObj_GetFaceMaterial", reinterpret_cast<void**>(&MQObj_GetFaceMaterial)},
    {"MQObj_GetFaceUniqueID", reinterpret_cast<void**>(&MQObj_GetFaceUniqueID)},
    {"MQObj_GetFaceIndexFromUniqueID", reinterpret_cast<void**>(&MQObj_GetFaceIndexFromUniqueID)},
    {"MQObj_SetName", reinterpret_cast<void**>(&MQObj_SetName)},
    {"MQObj_AddVertex", reinterpret_cast<void**>(&MQObj_AddVertex)},
    {"MQObj_DeleteVertex", reinterpret_cast<void**>(&MQObj_DeleteVertex)},
    {"MQObj_GetVertexRefCount", reinterpret_cast<void**>(&MQObj_GetVertexRefCount)},
    {"MQObj_GetVertexUniqueID", reinterpret_cast<void**>(&MQObj_GetVertexUniqueID)},
    {"MQObj_GetVertexIndexFromUniqueID", reinterpret_cast<void**>(&MQObj_GetVertexIndexFromUniqueID)},
    {"MQObj_GetVertexWeight", reinterpret_cast<void**>(&MQObj_GetVertexWeight)},
    {"MQObj_SetVertexWeight", reinterpret_cast<void**>(&MQObj_SetVertexWeight)},
    {"MQObj_CopyVertexAttribute", reinterpret_cast<void**>(&MQObj_CopyVertexAttribute)},
    {"MQObj_AddFace", reinterpret_cast<void**>(&MQObj_AddFace)},
    {"MQObj_DeleteFace", reinterpret_cast<void**>(&MQObj_DeleteFace)},
    {"MQObj_InvertFace", reinterpret_cast<void**>(&MQObj_InvertFace)},
    {"MQObj_SetFaceMaterial", reinterpret_cast<void**>(&MQObj_SetFaceMaterial)},
    {"MQObj_SetFaceCoordinateArray", reinterpret_cast<void**>(&MQObj_SetFaceCoordinateArray)},
    {"MQObj_GetFaceVertexColor", reinterpret_cast<void**>(&MQObj_GetFaceVertexColor)},
    {"MQObj_SetFaceVertexColor", reinterpret_cast<void**>(&MQObj_SetFaceVertexColor)},
    {"MQObj_OptimizeVertex", reinterpret_cast<void**>(&MQObj_OptimizeVertex)},
    {"MQObj_Compact", reinterpret_cast<void**>(&MQObj_Compact)},
    {"MQObj_GetVisible", reinterpret_cast<void**>(&MQObj_GetVisible)},
    {"MQObj_SetVisible", reinterpret_cast<void**>(&MQObj_SetVisible)},
    {"MQObj_GetPatchType", reinterpret_cast<void**>(&MQObj_GetPatchType)},
    {"MQObj_SetPatchType", reinterpret_cast<void**>(&MQObj_SetPatchType)},
    {"MQObj_GetPatchSegment", reinterpret_cast<void**>(&MQObj_GetPatchSegment)},
    {"MQObj_SetPatchSegment", reinterpret_cast<void**>(&MQObj_SetPatchSegment)},
    {"MQObj_GetShading", reinterpret_cast<void**>(&MQObj_GetShading)},
    {"MQObj_SetShading", reinterpret_cast<void**>(&MQObj_SetShading)},
    {"MQObj_GetSmoothAngle", reinterpret_cast<void**>(&MQObj_GetSmoothAngle)},
    {"MQObj_SetSmoothAngle", reinterpret_cast<void**>(&MQObj_SetSmoothAngle)},
    {"MQObj_GetMirrorType", reinterpret_cast<void**>(&MQObj_GetMirrorType)},
    {"MQObj_SetMirrorType", reinterpret_cast<void**>(&MQObj_SetMirrorType)},
    {"MQObj_GetMirrorAxis", reinterpret_cast<void**>(&MQObj_GetMirrorAxis)},
    {"MQObj_SetMirrorAxis", reinterpret_cast<void**>(&MQObj_SetMirrorAxis)},
    {"MQObj_GetMirrorDistance", reinterpret_cast<void**>(&MQObj_GetMirrorDistance)},
    {"MQObj_SetMirrorDistance", reinterpret_cast<void**>(&MQObj_SetMirrorDistance)},
    {"MQObj_GetLatheType", reinterpret_cast<void**>(&MQObj_GetLatheType)},
    {"MQObj_SetLatheType", reinterpret_cast<void**>(&MQObj_SetLatheType)},
    {"MQObj_GetLatheAxis", reinterpret_cast<void**>(&MQObj_GetLatheAxis)},
    {"MQObj_SetLatheAxis", reinterpret_cast<void**>(&MQObj_SetLatheAxis)},
    {"MQObj_GetLatheSegment", reinterpret_cast<void**>(&MQObj_GetLatheSegment)},
    {"MQObj_SetLatheSegment", reinterpret_cast<void**>(&MQObj_SetLatheSegment)},
    {"MQObj_GetIntValue", reinterpret_cast<void**>(&MQObj_GetIntValue)},
    {"MQObj_GetFloatArray", reinterpret_cast<void**>(&MQObj_GetFloatArray)},
    {"MQObj_SetIntValue", reinterpret_cast<void**>(&MQObj_SetIntValue)},
    {"MQObj_SetFloatArray", reinterpret_cast<void**>(&MQObj_SetFloatArray)},
    {"MQMat_Delete", reinterpret_cast<void**>(&MQMat_Delete)},
    {"MQMat_GetIntValue", reinterpret_cast<void**>(&MQMat_GetIntValue)},
    {"MQMat_GetFloatArray", reinterpret_cast<void**>(&MQMat_GetFloatArray)},
    {"MQMat_GetName", reinterpret_cast<void**>(&MQMat_GetName)},
    {"MQMat_GetColor", reinterpret_cast<void**>(&MQMat_GetColor)},
    {"MQMat_GetAlpha", reinterpret_cast<void**>(&MQMat_GetAlpha)},
    {"MQMat_GetDiffuse", reinterpret_cast<void**>(&MQMat_GetDiffuse)},
    {"MQMat_GetAmbient", reinterpret_cast<void**>(&MQMat_GetAmbient)},
    {"MQMat_GetEmission", reinterpret_cast<void**>(&MQMat_GetEmission)},
    {"MQMat_GetSpecular", reinterpret_cast<void**>(&MQMat_GetSpecular)},
    {"MQMat_GetPower", reinterpret_cast<void**>(&MQMat_GetPower)},
    {"MQMat_GetTextureName", reinterpret_cast<void**>(&MQMat_GetTextureName)},
    {"MQMat_GetAlphaName", reinterpret_cast<void**>(&MQMat_GetAlphaName)},
    {"MQMat_GetBumpName", reinterpret_cast<void**>(&MQMat_GetBumpName)},
    {"MQMat_SetIntValue", reinterpret_cast<void**>(&MQMat_SetIntValue)},
    {"MQMat_SetFloatArray", reinterpret_cast<void**>(&MQMat_SetFloatArray)},
    {"MQMat_SetName", reinterpret_cast<void**>(&MQMat_SetName)},
    {"MQMat_SetColor", reinterpret_cast<void**>(&MQMat_SetColor)},
    {"MQMat_SetAlpha", reinterpret_cast<void**>(&MQMat_SetAlpha)},
    {"MQMat_SetDiffuse", reinterpret_cast<void**>(&MQMat_SetDiffuse)},
    {"MQMat_SetAmbient", reinterpret_cast<void**>(&MQMat_SetAmbient)},
    {"MQMat_SetEmission", reinterpret_cast<void**>(&MQMat_SetEmission)},
    {"MQMat_SetSpecular", reinterpret_cast<void**>(&MQMat_SetSpecular)},
    {"MQMat_SetPower", reinterpret_cast<void**>(&MQMat_SetPower)},
    {"MQMat_SetTextureName", reinterpret_cast<void**>(&MQMat_SetTextureName)},
    {"MQMat_SetAlphaName", reinterpret_cast<void**>(&MQMat_SetAlphaName)},
    {"MQMat_SetBumpName", reinterpret_cast<void**>(&MQMat_SetBumpName)},
    {"MQMatrix_FloatValue", reinterpret_cast<void**>(&MQMatrix_FloatValue)},
    {"MQXmlElem_Value", reinterpret_cast<void**>(&MQXmlElem_Value)},
};
