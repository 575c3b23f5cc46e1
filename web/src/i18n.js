// The page's texts in Japanese and English. Where the snap dialog has a word
// for something, the Japanese text is the dialog's; the English messages of
// the checks are those of morvane-snap.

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
        counting: '計算中…',
        noDocument: '文書が開かれていません',
        histogram: '移動距離の分布',
        noWebGL: '3D 表示は使えません (WebGL がありません)。数と保存はこのまま使えます。',
        opened: (name) => `${name} を開きました`,
        refused: (name, line, why) => (line ? `${name} の ${line} 行目: ${why}` : `${name}: ${why}`),
        saved: (name) => `${name} として保存しました`,
        legendTarget: '対象の頂点',
        legendBase: '基準の頂点',
        legendMoved: '移動する頂点',
        checks: {
            1: () => '処理範囲は正の値でなくてはなりません!',
            2: (t) => `${t} オブジェクトが見つかりません!`,
            3: (t) => `${t} はロックされています!`,
            4: (t, b) => `${b} オブジェクトが見つかりません!`,
            5: () => '同じオブジェクトです!',
            6: () => 'メモリが不足したため、頂点は移動されませんでした。',
        },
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
        counting: 'Working…',
        noDocument: 'No document open',
        histogram: 'Move distances',
        noWebGL: 'No 3D view (WebGL is not available). Counting and saving still work.',
        opened: (name) => `Opened ${name}`,
        refused: (name, line, why) => (line ? `${name}:${line}: ${why}` : `${name}: ${why}`),
        saved: (name) => `Saved as ${name}`,
        legendTarget: 'target vertices',
        legendBase: 'base vertices',
        legendMoved: 'vertices that move',
        checks: {
            1: () => 'the range must be a positive number',
            2: (t) => `no object named "${t}"`,
            3: (t) => `the target object "${t}" is locked`,
            4: (t, b) => `no object named "${b}"`,
            5: () => 'the target and the base are the same object',
            6: () => 'not enough memory for the snap; nothing moved',
        },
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
