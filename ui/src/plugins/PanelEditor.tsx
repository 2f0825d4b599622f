// The panel of a plugin as texts: its title and the HTML, CSS and JavaScript the panel host assembles.
import { t } from '../i18n/i18n';
import { TextField } from '../worlds/fields';
import { CodeEditor } from './CodeEditor';

export interface PanelTexts {
  title: string;
  html: string;
  css: string;
  js: string;
}

export function PanelEditor({ value, onChange }: { value: PanelTexts; onChange: (value: PanelTexts) => void }) {
  const set = (key: keyof PanelTexts) => (text: string) => onChange({ ...value, [key]: text });
  return (
    <div className="panel-editor">
      <p className="hint">{t('pedit.panelBlurb')}</p>
      <TextField label={<>{t('pedit.panelTitle')} <span className="hint">{t('pedit.panelTitleHint')}</span></>} value={value.title}
        onChange={set('title')} />
      <h4>{t('pedit.panelHtml')}</h4>
      <CodeEditor mode="html" value={value.html} onChange={set('html')} minHeight="220px" label={t('pedit.panelHtml')} />
      {/<script/i.test(value.html) && <p className="hint warn panel-no-script">{t('pedit.panelNoScript')}</p>}
      <h4>{t('pedit.panelCss')}</h4>
      <CodeEditor mode="css" value={value.css} onChange={set('css')} minHeight="160px" label={t('pedit.panelCss')} />
      <h4>{t('pedit.panelJs')}</h4>
      <CodeEditor mode="javascript" value={value.js} onChange={set('js')} minHeight="220px" label={t('pedit.panelJs')} />
      <p className="hint">{t('pedit.panelSandbox')}</p>
    </div>
  );
}
