// .mqoz archives with morvane-snap's rules: exactly one .mqo document in the
// archive, inflating to at most 1 GiB; on saving, that entry is replaced and
// every other entry is kept, in its place and with its contents.
import { unzipSync, zipSync } from 'fflate';

export const documentLimit = 2 ** 30;

export function isArchiveName(name) {
    return name.toLowerCase().endsWith('.mqoz');
}

function isDocumentEntry(name) {
    return !name.endsWith('/') && name.toLowerCase().endsWith('.mqo');
}

export class ArchiveError extends Error {}

// { entries: [[name, bytes]...] in archive order, documentName, document }.
export function readArchive(bytes, limit = documentLimit) {
    const documents = [];
    let entries;
    try {
        entries = unzipSync(bytes, {
            filter(file) {
                if (!isDocumentEntry(file.name)) return true;
                documents.push(file);
                return documents.length === 1 && file.originalSize <= limit;
            },
        });
    } catch (e) {
        throw new ArchiveError(`not a readable zip archive: ${e.message}`);
    }
    if (documents.length === 0) throw new ArchiveError('the archive holds no .mqo document');
    if (documents.length > 1) throw new ArchiveError('the archive holds more than one .mqo document');
    const entry = documents[0];
    if (entry.originalSize > limit)
        throw new ArchiveError(
            `the document would inflate to ${entry.originalSize} bytes, more than the limit of ${limit}`,
        );
    const document = entries[entry.name];
    if (!document || document.length !== entry.originalSize)
        throw new ArchiveError("the archive's document does not have the size its entry gives");
    return { entries: Object.entries(entries), documentName: entry.name, document };
}

// The archive again, with the document's contents replaced.
export function replaceDocument(archive, document) {
    const files = {};
    for (const [name, data] of archive.entries) files[name] = name === archive.documentName ? document : data;
    return zipSync(files, { level: 6 });
}
