// @ts-check
// The page's texts in Japanese and English. Where the snap dialog has a word
// for something, the Japanese text is the dialog's; the English messages of
// the checks and of the reader are those of morvane-snap, and `reason`
// gives the reader's and the archive's reasons in Japanese.

export const texts = {
    ja: {
        title: '頂点スナップのプレビュー',
        lead: '.mqo / .mqoz 文書を開くと、どの頂点が移動するかをその場で表示します。文書はこのコンピューターの外に送られません。',
        open: 'ファイルを開く…',
        sample: 'サンプルを開く',
        drop: 'ここに .mqo / .mqoz ファイルをドロップ',
        target: '対象オブジェクト',
        base: '基準オブジェクト',
        range: '処理範囲',
        rangeSlider: '処理範囲 (対数目盛)',
        mode: 'モード',
        nearest: '最も近い頂点',
        one2one: '1対1対応',
        save: '保存',
        fit: '全体表示',
        language: 'English',
        languageLabel: 'Switch to English',
        vertices: (n) => `${n} 頂点`,
        hidden: '非表示',
        locked: 'ロック',
        sameName: '同名の先のオブジェクトが使われます',
        count: (n) => `${n} 個の頂点が移動します`,
        stop: '中止',
        progressLabel: '進み具合',
        opening: (name) => `${name} を開いています…`,
        openStopped: (name) => `${name} を開くのを中止しました`,
        counting: '計算中…',
        countingShare: (percent) => `計算中… ${percent}%`,
        previewStopped: 'プレビューを中止しました。処理範囲かモードを変えると、もう一度計算します。',
        previewFailed: (why) => `プレビューに失敗したため、文書を開き直しました (${why})`,
        reopening: '文書を開き直しています…',
        rangeValue: (r) => `処理範囲 ${r}`,
        viewLabel: '3D 表示: 対象と基準の頂点、移動する頂点とその移動先',
        viewKeys: '3D 表示: ドラッグまたは矢印キーで回転、ホイールまたは + / − キーで拡大縮小',
        noFaces: '面なし',
        after: 'スナップ後を表示',
        pickedVertex: (role, name, index, at) => `${role} ${name} の頂点 ${index} ${at}`,
        pickedMoves: (index, at, distance) => `→ 基準の頂点 ${index} ${at} へ移動 (距離 ${distance})`,
        pickedStays: '(移動しません)',
        referencedOf: (n) => `面で使われるのは ${n}`,
        unreferenced: (name) =>
            `${name} には面で使われる頂点がありません。面で使われる頂点だけが移動し、移動先になります。`,
        noDocument: '文書が開かれていません',
        histogram: '移動距離の分布',
        noWebGL: '3D 表示は使えません (WebGL がありません)。数と保存はこのまま使えます。',
        opened: (name) => `${name} を開きました`,
        refused: (name, line, why) => (line ? `${name} の ${line} 行目: ${reason(why)}` : `${name}: ${reason(why)}`),
        // A download is handed to the browser, which may still ask where to put it.
        saved: (name) => `${name} をダウンロードとして渡しました`,
        legendTarget: '対象の頂点',
        legendBase: '基準の頂点',
        legendMoved: '移動する頂点',
        documentsLabel: '開いている文書',
        closeDocument: (name) => `${name} を閉じる`,
        closed: (name) => `${name} を閉じました`,
        tabOpening: '開いています…',
        tabRefused: '開けません',
        tabCheck: '設定を確認',
        tabStopped: '中止しました',
        tabCount: (n) => `${n} 個移動`,
        applyAll: 'この設定をすべての文書に適用',
        appliedAll: (n, kept) =>
            `ほかの ${n} 個の文書に設定を適用しました` +
            (kept.length ? `。${kept.join('、')} には同じ名前のオブジェクトがないため、処理範囲とモードだけを適用しました` : ''),
        saveAll: 'すべて保存',
        savedAll: (handed, skipped) =>
            `${handed.length} 個のファイルをダウンロードとして渡しました` + (skipped.length ? `。保存しなかった文書: ${skipped.join('、')}` : ''),
        checks: {
            1: () => '処理範囲は正の値でなくてはなりません!',
            2: (t) => `${t} オブジェクトが見つかりません!`,
            3: (t) => `${t} はロックされています!`,
            4: (t, b) => `${b} オブジェクトが見つかりません!`,
            5: () => '同じオブジェクトです!',
            6: () => 'メモリが不足したため、頂点は移動されませんでした。',
        },
        memory: 'この文書を開くにはメモリが足りません',
    },
    en: {
        title: 'Vertex snap preview',
        lead: 'Open a .mqo or .mqoz document to see at once which vertices the snap moves. The document never leaves this computer.',
        open: 'Open a file…',
        sample: 'Open the sample',
        drop: 'Drop a .mqo or .mqoz file here',
        target: 'Target object',
        base: 'Base object',
        range: 'Range',
        rangeSlider: 'Range (logarithmic)',
        mode: 'Mode',
        nearest: 'Nearest',
        one2one: 'One to one',
        save: 'Save',
        fit: 'Fit',
        language: '日本語',
        languageLabel: '日本語で表示',
        vertices: (n) => `${n} vert${n === 1 ? 'ex' : 'ices'}`,
        hidden: 'hidden',
        locked: 'locked',
        sameName: 'an earlier object has this name and is used',
        count: (n) => `${n} vert${n === 1 ? 'ex' : 'ices'} would move`,
        stop: 'Stop',
        progressLabel: 'Progress',
        opening: (name) => `Opening ${name}…`,
        openStopped: (name) => `Stopped opening ${name}`,
        counting: 'Working…',
        countingShare: (percent) => `Working… ${percent}%`,
        previewStopped: 'Preview stopped. Change the range or the mode to work it out again.',
        previewFailed: (why) => `The preview failed, so the document was opened again (${why})`,
        reopening: 'Opening the document again…',
        rangeValue: (r) => `range ${r}`,
        viewLabel: '3D view: the target and base vertices, the vertices that move and where to',
        viewKeys: '3D view: drag or the arrow keys turn it, the wheel or the + and − keys zoom',
        noFaces: 'no faces',
        after: 'Show after the snap',
        pickedVertex: (role, name, index, at) => `${role} ${name}, vertex ${index} ${at}`,
        pickedMoves: (index, at, distance) => `→ moves onto base vertex ${index} ${at} (distance ${distance})`,
        pickedStays: '(does not move)',
        referencedOf: (n) => `${n} used by faces`,
        unreferenced: (name) =>
            `${name} has no vertex that a face uses. Only vertices used by faces move or are moved onto.`,
        noDocument: 'No document open',
        histogram: 'Move distances',
        noWebGL: 'No 3D view (WebGL is not available). Counting and saving still work.',
        opened: (name) => `Opened ${name}`,
        refused: (name, line, why) => (line ? `${name}:${line}: ${why}` : `${name}: ${why}`),
        saved: (name) => `Handed ${name} to the browser as a download`,
        legendTarget: 'target vertices',
        legendBase: 'base vertices',
        legendMoved: 'vertices that move',
        documentsLabel: 'Open documents',
        closeDocument: (name) => `Close ${name}`,
        closed: (name) => `Closed ${name}`,
        tabOpening: 'opening…',
        tabRefused: 'cannot be opened',
        tabCheck: 'check settings',
        tabStopped: 'stopped',
        tabCount: (n) => `${n} to move`,
        applyAll: 'Apply these settings to all documents',
        appliedAll: (n, kept) =>
            `Applied the settings to ${n} other document${n === 1 ? '' : 's'}` +
            (kept.length ? `; ${kept.join(', ')} ${kept.length === 1 ? 'has' : 'have'} no objects of those names, so only the range and the mode were applied there` : ''),
        saveAll: 'Save all',
        savedAll: (handed, skipped) =>
            `Handed ${handed.length} file${handed.length === 1 ? '' : 's'} to the browser as downloads` + (skipped.length ? `; not saved: ${skipped.join(', ')}` : ''),
        checks: {
            1: () => 'the range must be a positive number',
            2: (t) => `no object named "${t}"`,
            3: (t) => `the target object "${t}" is locked`,
            4: (t, b) => `no object named "${b}"`,
            5: () => 'the target and the base are the same object',
            6: () => 'not enough memory for the snap; nothing moved',
        },
        memory: 'not enough memory for this document',
    },
};

// Japanese when the browser puts it before English, English otherwise.
export function preferredLanguage(languages) {
    for (const tag of languages || []) {
        const primary = String(tag).toLowerCase().split('-')[0];
        if (primary === 'ja' || primary === 'en') return primary;
    }
    return 'en';
}

const what = { vertex: '頂点', face: '面', corner: '角' };
const count = (n, word) => `${n} 個の${what[word.replace(/ices$/, 'ex').replace(/s$/, '')] || word}`;

// The reader's and the archive's reasons (as morvane-snap words them) in
// Japanese; a reason not in this table is shown as it is.
/** @type {Array<[RegExp, (m: RegExpExecArray) => string]>} */
const reasons = [
    [/^the file is empty$/, () => 'ファイルが空です'],
    [/^the lines end in CR CR LF \(\\r\\r\\n\), not in CR LF or LF$/, () => '行末が CR CR LF (\\r\\r\\n) です (CR LF か LF でなくてはなりません)'],
    [/^the lines end in CR alone \(\\r\), not in CR LF or LF$/, () => '行末が CR (\\r) だけです (CR LF か LF でなくてはなりません)'],
    [/^not a Metasequoia text document \(the first line is not "Metasequoia Document"\)$/, () => 'Metasequoia のテキスト文書ではありません (1 行目が "Metasequoia Document" ではありません)'],
    [/^the document ends before its Format line$/, () => 'Format 行より前で文書が終わっています'],
    [/^a binary document: only text documents can be rewritten$/, () => 'バイナリ文書です。書き換えられるのはテキスト文書だけです'],
    [/^unknown format: expected (.*)$/, (m) => `未知の形式です (${m[1].replace(' or ', ' か ')} のはずです)`],
    [/^unknown code page (".*")$/, (m) => `コードページ ${m[1]} は未知です`],
    [/^the document's code page (.*) is not one this system can convert names to$/, (m) => `文書のコードページ ${m[1]} の名前は、このシステムでは変換できません`],
    [/^a '}' that closes no chunk$/, () => "どのチャンクも閉じない '}' があります"],
    [/^the chunk opened on this line is not closed$/, () => 'この行で始まるチャンクが閉じられていません'],
    [/^the (\S+) chunk opened on this line is not closed$/, (m) => `この行で始まる ${m[1]} チャンクが閉じられていません`],
    [/^an Object line needs a name in double quotes$/, () => 'Object 行には二重引用符で囲んだ名前が必要です'],
    [/^an Object line is Object "name" \{$/, () => 'Object 行は Object "名前" { の形です'],
    [/^(\S+) needs a whole number$/, (m) => `${m[1]} には整数が必要です`],
    [/^a second vertex chunk in one object$/, () => '1 つのオブジェクトに 2 つ目の vertex チャンクがあります'],
    [/^a binary vertex chunk \(BVertex\): a text rewrite cannot change it$/, () => 'バイナリの頂点チャンク (BVertex) はテキストの書き換えでは変更できません'],
    [/^the (\S+) chunk declares (\d+) (\S+) but holds more lines$/, (m) => `${m[1]} チャンクは ${count(m[2], m[3])}と宣言していますが、それより多くの行があります`],
    [/^the (\S+) chunk declares (\d+) (\S+) but the file ends after (\d+)$/, (m) => `${m[1]} チャンクは ${count(m[2], m[3])}と宣言していますが、${m[4]} 行でファイルが終わっています`],
    [/^the (\S+) chunk declares (\d+) (\S+) but holds (\d+)$/, (m) => `${m[1]} チャンクは ${count(m[2], m[3])}と宣言していますが、${m[4]} 行しかありません`],
    [/^a (\S+) chunk begins (\S+) N \{$/, (m) => `${m[1]} チャンクは ${m[2]} N { で始まります`],
    [/^a vertex line holds three numbers and nothing else$/, () => '頂点の行には 3 つの数だけを書きます'],
    [/^a vertex line holds three numbers, and this is not one$/, () => '頂点の行には 3 つの数を書きますが、数でないものがあります'],
    [/^a vertex line holds three numbers$/, () => '頂点の行には 3 つの数を書きます'],
    [/^a vertex line too long to be rewritten$/, () => '頂点の行が長すぎて書き換えられません'],
    [/^a face line begins with its number of corners$/, () => '面の行は角の数で始まります'],
    [/^a face line names its vertices in V\( \) after its number of corners$/, () => '面の行は角の数の後に V( ) で頂点を挙げます'],
    [/^the face has (\d+) (\S+) but V\( \) does not name as many vertices$/, (m) => `面の角は ${m[1]} 個ですが、V( ) の頂点がそれより少ないか数ではありません`],
    [/^the face has (\d+) (\S+) but V\( \) names more vertices$/, (m) => `面の角は ${m[1]} 個ですが、V( ) の頂点がそれより多くあります`],
    [/^the face names vertex (-?\d+), but the object has (\d+) (\S+) before this face chunk$/, (m) => `面が頂点 ${m[1]} を挙げていますが、この面チャンクの前にオブジェクトの頂点は ${m[2]} 個しかありません`],
    [/^not enough memory to read the document$/, () => 'この文書を読むにはメモリが足りません'],
    [/^not a readable zip archive: (.*)$/, (m) => `読める zip アーカイブではありません (${m[1]})`],
    [/^the archive holds no \.mqo document$/, () => 'アーカイブに .mqo 文書がありません'],
    [/^the archive holds more than one \.mqo document$/, () => 'アーカイブに .mqo 文書が 2 つ以上あります'],
    [/^the document would inflate to (\d+) bytes, more than the limit of (\d+)$/, (m) => `文書を展開すると ${m[1]} バイトになり、上限の ${m[2]} バイトを超えます`],
    [/^the archive's document does not have the size its entry gives$/, () => 'アーカイブの文書の大きさが、そのエントリーの示す大きさと違います'],
    [/^cannot inflate the archive's document: CRC error$/, () => 'アーカイブの文書を展開できません (CRC エラー)'],
    [/^cannot inflate the archive's document: (.*)$/, (m) => `アーカイブの文書を展開できません (${m[1]})`],
    [/^cannot open the archive's document: (.*)$/, (m) => `アーカイブの文書を開けません (${m[1]})`],
];

// The reason in Japanese, or null when the table has no entry for it.
export function japaneseReason(why) {
    for (const [pattern, say] of reasons) {
        const m = pattern.exec(why);
        if (m) return say(m);
    }
    return null;
}

function reason(why) {
    return japaneseReason(why) ?? why;
}
